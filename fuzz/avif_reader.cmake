# SPDX-License-Identifier: GPL-3.0-or-later
lumivance_fuzzer(avif_reader avif_reader.cpp)
