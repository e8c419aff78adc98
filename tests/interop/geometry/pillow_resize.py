#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Resizes a portable pixmap with Pillow's LANCZOS filter: the reference the
# resampler is held to.
import sys
from PIL import Image

src, width, height, dst = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
Image.open(src).convert("RGB").resize((width, height), Image.LANCZOS).save(dst, format="PPM")
