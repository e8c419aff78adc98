# SPDX-License-Identifier: GPL-3.0-or-later
# The JPEG graphic on four-ink (CMYK and YCCK) pictures: the same body as
# jpeg_reader, seeded with four-ink files.
lumivance_fuzzer(jpeg_cmyk_reader jpeg_reader.cpp)
