# SPDX-License-Identifier: GPL-3.0-or-later
lumivance_fuzzer(jxl_reader jxl_reader.cpp)
