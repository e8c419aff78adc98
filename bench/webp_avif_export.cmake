# SPDX-License-Identifier: GPL-3.0-or-later
# WebP export against cwebp and AVIF export against avifenc, same settings.
lumivance_bench(webp_avif_export webp_avif_export.cpp)
target_compile_definitions(bench_webp_avif_export PRIVATE LUMIVANCE_CONVERT="$<TARGET_FILE:lumivance-convert>")
add_dependencies(bench_webp_avif_export lumivance-convert)
