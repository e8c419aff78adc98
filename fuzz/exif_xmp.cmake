# SPDX-License-Identifier: GPL-3.0-or-later
lumivance_fuzzer(exif_xmp exif_xmp.cpp)
