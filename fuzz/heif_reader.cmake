# SPDX-License-Identifier: GPL-3.0-or-later
lumivance_fuzzer(heif_reader heif_reader.cpp)
