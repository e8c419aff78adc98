# SPDX-License-Identifier: GPL-3.0-or-later
lumivance_fuzzer(jpeg_reader jpeg_reader.cpp)
