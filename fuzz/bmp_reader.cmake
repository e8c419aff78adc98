# SPDX-License-Identifier: GPL-3.0-or-later
# The BMP reader: files through TBitmap::LoadFromStream, packed DIBs through
# the clipboard road, and a write-and-read-back check of what loads.
lumivance_fuzzer(bmp_reader bmp_reader.cpp)
