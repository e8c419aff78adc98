# SPDX-License-Identifier: GPL-3.0-or-later
lumivance_fuzzer(apng_reader apng_reader.cpp)
