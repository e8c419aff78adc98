# SPDX-License-Identifier: GPL-3.0-or-later
lumivance_fuzzer(webp_reader webp_reader.cpp)
