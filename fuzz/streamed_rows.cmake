# SPDX-License-Identifier: GPL-3.0-or-later
# The streamed road's row readers against the whole read of the same file.
lumivance_fuzzer(streamed_rows streamed_rows.cpp)
