# SPDX-License-Identifier: GPL-3.0-or-later
# The icon reader on icons whose images are stored as PNG: the same body as
# ico_reader, seeded with PNG entries.
lumivance_fuzzer(ico_png_reader ico_reader.cpp)
