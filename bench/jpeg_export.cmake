# SPDX-License-Identifier: GPL-3.0-or-later
lumivance_bench(jpeg_export jpeg_export.cpp JPEG::JPEG)
