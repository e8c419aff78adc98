// SPDX-License-Identifier: GPL-3.0-or-later
// Inner loops written as plain loops the compiler vectorises; on x86-64
// they are also built for AVX2 (no FMA, so both builds round alike) and
// picked at run time. Not under the sanitizers, whose builds do not carry
// the clones' resolvers.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define LUMIVANCE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define LUMIVANCE_VECTOR_CLONES
#endif
