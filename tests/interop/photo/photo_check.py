#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Photos through lumivance-convert, checked against Pillow (orientation,
# ImageCms colour conversion) and exiftool (metadata read back).
# Usage: photo_check.py LUMIVANCE_CONVERT MAKE_PROFILE
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zlib

from PIL import Image, ImageCms, ImageOps

convert, make_profile = sys.argv[1], sys.argv[2]
tmp = tempfile.mkdtemp(prefix="lumivance-photo-")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def run(*args):
    r = subprocess.run([convert, *args], capture_output=True, text=True)
    check(r.returncode == 0, f"lumivance-convert {' '.join(args)}: {r.returncode} {r.stderr.strip()}")
    return r


def rgb(path):
    if path.endswith(".avif"):
        # Pillow has no AVIF decoder here: libavif's own avifdec decodes it.
        png = path + ".png"
        subprocess.run(["avifdec", path, png], check=True, capture_output=True)
        path = png
    return Image.open(path).convert("RGB")


def mean_diff(a, b):
    pa, pb = a.tobytes(), b.tobytes()
    return sum(abs(x - y) for x, y in zip(pa, pb)) / len(pa)


def max_diff(a, b):
    return max(abs(x - y) for x, y in zip(a.tobytes(), b.tobytes()))


# ---- Orientation --------------------------------------------------------

TRANSPOSE = {1: None, 2: Image.Transpose.FLIP_LEFT_RIGHT, 3: Image.Transpose.ROTATE_180,
             4: Image.Transpose.FLIP_TOP_BOTTOM, 5: Image.Transpose.TRANSPOSE, 6: Image.Transpose.ROTATE_270,
             7: Image.Transpose.TRANSVERSE, 8: Image.Transpose.ROTATE_90}


def upright(image, orientation):
    t = TRANSPOSE[orientation]
    return image.copy() if t is None else image.transpose(t)


def asymmetric(w, h):
    # Smooth ramps (kind to lossy codecs) and one block in a corner, so every
    # one of the eight orientations gives another picture.
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = (x * 255 // (w - 1), y * 255 // (h - 1), 230 if x < w // 3 and y < h // 2 else 30)
    return im


def with_orientation(o):
    exif = Image.Exif()
    exif[274] = o
    return exif.tobytes()


base = asymmetric(64, 40)
orient_dir = os.path.join(tmp, "orient")
os.mkdir(orient_dir)
for o in range(1, 9):
    src = os.path.join(orient_dir, f"o{o}.png")
    base.save(src, exif=with_orientation(o))
    want = ImageOps.exif_transpose(Image.open(src)).convert("RGB")
    for fmt in ("png", "tif", "bmp", "webp", "jpg", "avif"):
        out = os.path.join(tmp, f"o{o}.{fmt}")
        run(*(["--lossless"] if fmt == "webp" else []), src, out)
        if not os.path.exists(out):
            continue
        got = rgb(out)
        if fmt in ("png", "tif", "bmp", "webp"):
            check(got.tobytes() == want.tobytes(), f"orientation {o} in .{fmt}: pixels differ from exif_transpose")
        else:
            # Lossy: the right orientation is by far the nearest of the eight.
            near = {k: mean_diff(got, upright(base, k)) for k in TRANSPOSE if upright(base, k).size == got.size}
            best = min(near, key=near.get)
            check(got.size == want.size and best == o and near[o] < 6,
                  f"orientation {o} in .{fmt}: nearest is {best}, {near}")

# Batch: the same pictures in one run.
batch_out = os.path.join(tmp, "batch")
run("--to", "png", "--output-dir", batch_out, orient_dir)
for o in range(1, 9):
    want = ImageOps.exif_transpose(Image.open(os.path.join(orient_dir, f"o{o}.png"))).convert("RGB")
    got = os.path.join(batch_out, f"o{o}.png")
    check(os.path.exists(got) and rgb(got).tobytes() == want.tobytes(), f"batch orientation {o}")

# A TIFF's Orientation tag: its stored rows (written uncompressed, so they
# are base itself) turned as the tag says, and kept as stored on request.
for o in range(1, 9):
    src = os.path.join(tmp, f"t{o}.tif")
    base.save(src, tiffinfo={274: o})
    run(src, os.path.join(tmp, f"t{o}-auto.png"))
    run("--no-auto-orient", src, os.path.join(tmp, f"t{o}-stored.png"))
    check(rgb(os.path.join(tmp, f"t{o}-auto.png")).tobytes() == upright(base, o).tobytes(), f"TIFF orientation {o}")
    check(rgb(os.path.join(tmp, f"t{o}-stored.png")).tobytes() == base.tobytes(), f"TIFF orientation {o} kept")

# A JPEG: after the same decode (ours, kept as stored), the turn is Pillow's.
for o in (3, 6, 8):
    src = os.path.join(tmp, f"j{o}.jpg")
    base.save(src, exif=with_orientation(o), quality=90)
    run(src, os.path.join(tmp, f"j{o}-auto.png"))
    run("--no-auto-orient", src, os.path.join(tmp, f"j{o}-stored.png"))
    stored = rgb(os.path.join(tmp, f"j{o}-stored.png"))
    check(rgb(os.path.join(tmp, f"j{o}-auto.png")).tobytes() == upright(stored, o).tobytes(),
          f"JPEG orientation {o}")
    check(stored.size == base.size, f"JPEG orientation {o} kept: size {stored.size}")

# ---- Colour -------------------------------------------------------------

p3 = os.path.join(tmp, "p3.icc")
subprocess.run([make_profile, p3], check=True)
ICC = "/usr/share/color/icc"
profiles = {
    "P3": p3,
    "ProPhoto": f"{ICC}/ghostscript/rommrgb.icc",
    "AdobeRGB": f"{ICC}/compatibleWithAdobeRGB1998.icc",
    "grey": f"{ICC}/Gray.icc",
    "CMYK": f"{ICC}/ghostscript/default_cmyk.icc",
}
srgb = ImageCms.createProfile("sRGB")


def intent_of(icc):
    # Perceptual where the profile has its perceptual table (A2B0), else
    # relative colorimetric with black-point compensation.
    count = int.from_bytes(icc[128:132], "big")
    tags = {icc[132 + 12 * i:136 + 12 * i] for i in range(count)}
    if b"A2B0" in tags:
        return ImageCms.Intent.PERCEPTUAL, 0
    return ImageCms.Intent.RELATIVE_COLORIMETRIC, ImageCms.FLAGS["BLACKPOINTCOMPENSATION"]


def patches(mode, values):
    # Flat 8 × 8 blocks: a JPEG at quality 100 decodes them exactly.
    im = Image.new(mode, (8 * len(values), 8))
    for i, v in enumerate(values):
        im.paste(v, (8 * i, 0, 8 * i + 8, 8))
    return im


for name, path in profiles.items():
    if not os.path.exists(path):
        check(False, f"profile {name} missing: {path}")
        continue
    icc = open(path, "rb").read()
    intent, flags = intent_of(icc)
    if name == "CMYK":
        stored = patches("CMYK", [(0, 0, 0, 0), (255, 0, 0, 0), (0, 200, 40, 0), (20, 40, 220, 10), (0, 0, 0, 255),
                                  (60, 90, 120, 30)])
        src = os.path.join(tmp, "cmyk.jpg")
        stored.save(src, quality=100, icc_profile=icc)
        stored = Image.open(src)
        mode = "CMYK"
    elif name == "grey":
        stored = patches("L", [0, 30, 90, 128, 200, 255])
        src = os.path.join(tmp, "grey.png")
        stored.save(src, icc_profile=icc)
        mode = "L"
    else:
        stored = patches("RGB", [(100, 150, 199), (255, 0, 0), (0, 255, 0), (0, 0, 255), (250, 240, 10),
                                 (30, 30, 30), (128, 128, 128), (255, 255, 255)])
        src = os.path.join(tmp, f"{name}.png")
        stored.save(src, icc_profile=icc)
        mode = "RGB"
    transform = ImageCms.buildTransform(ImageCms.ImageCmsProfile(io.BytesIO(icc)), srgb, mode, "RGB", intent, flags)
    want = ImageCms.applyTransform(stored, transform)
    out = os.path.join(tmp, f"{name}-srgb.png")
    run(src, out)
    if os.path.exists(out):
        got = rgb(out)
        check(max_diff(got, want) <= 1, f"{name}: converted pixels off by {max_diff(got, want)}")
        check(max_diff(got, stored.convert("RGB")) > 1 or name == "grey", f"{name}: pixels not converted")

# An AVIF that says Display P3 in its nclx box only (no profile): converted
# as the P3 profile made above converts, the same decode (libavif's) on both
# sides.
p3_patches = patches("RGB", [(100, 150, 199), (255, 0, 0), (0, 255, 0), (20, 40, 230), (128, 128, 128)])
p3_png = os.path.join(tmp, "p3-in.png")
p3_patches.save(p3_png)
p3_avif = os.path.join(tmp, "p3.avif")
subprocess.run(["avifenc", "-l", "-y", "444", "--cicp", "12/13/0", "-r", "full", p3_png, p3_avif], check=True,
               capture_output=True)
stored = rgb(p3_avif)
transform = ImageCms.buildTransform(ImageCms.ImageCmsProfile(p3), srgb, "RGB", "RGB",
                                    ImageCms.Intent.RELATIVE_COLORIMETRIC, ImageCms.FLAGS["BLACKPOINTCOMPENSATION"])
want = ImageCms.applyTransform(stored, transform)
run(p3_avif, os.path.join(tmp, "p3-avif.png"))
got = rgb(os.path.join(tmp, "p3-avif.png"))
check(max_diff(got, want) <= 1 and max_diff(got, stored) > 1, f"P3 AVIF (nclx): off by {max_diff(got, want)}")

# A PNG with a cICP chunk saying Display P3 (12, 13, 0, full range).
data = open(p3_png, "rb").read()
body = b"cICP" + bytes([12, 13, 0, 1])
cicp = len(body[4:]).to_bytes(4, "big") + body + zlib.crc32(body).to_bytes(4, "big")
p3_cicp = os.path.join(tmp, "p3-cicp.png")
open(p3_cicp, "wb").write(data[:33] + cicp + data[33:])
want = ImageCms.applyTransform(p3_patches, transform)
run(p3_cicp, os.path.join(tmp, "p3-cicp-srgb.png"))
got = rgb(os.path.join(tmp, "p3-cicp-srgb.png"))
check(max_diff(got, want) <= 1 and max_diff(got, p3_patches) > 1, f"P3 PNG (cICP): off by {max_diff(got, want)}")

# ---- Metadata -----------------------------------------------------------

photo = os.path.join(tmp, "photo.jpg")
exif = Image.Exif()
exif[271] = "Kamera"
exif[272] = "Kamera X100"
exif[274] = 6
base.save(photo, exif=exif.tobytes(), icc_profile=open(profiles["ProPhoto"], "rb").read(), quality=92)
subprocess.run(["exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=2026:05:04 10:11:12",
                "-GPSLatitude=48.85", "-GPSLatitudeRef=N", "-GPSLongitude=2.35", "-GPSLongitudeRef=E",
                "-XMP-dc:Title=Un titre", "-XMP-exif:GPSLatitude=48.85", "-IPTC:Keywords=vacances", photo], check=True)
os.utime(photo, (1500000000, 1500000000))


def tags(path):
    r = subprocess.run(["exiftool", "-j", "-n", "-G1", "-a", path], capture_output=True, text=True)
    return {k.split(":", 1)[-1]: v for k, v in json.loads(r.stdout)[0].items()}, json.loads(r.stdout)[0]


for fmt in ("jpg", "png", "webp", "avif", "tif"):
    out = os.path.join(tmp, f"meta.{fmt}")
    run("--keep-dates", photo, out)
    t, _ = tags(out)
    for key, value in (("Make", "Kamera"), ("Model", "Kamera X100"), ("DateTimeOriginal", "2026:05:04 10:11:12"),
                       ("Title", "Un titre"), ("Orientation", 1)):
        check(t.get(key) == value, f".{fmt}: {key} is {t.get(key)!r}, not {value!r}")
    check(t.get("ImageWidth") == 40 and t.get("ImageHeight") == 64, f".{fmt}: size {t.get('ImageWidth')}x{t.get('ImageHeight')}")
    if "ExifImageWidth" in t:
        check((t["ExifImageWidth"], t["ExifImageHeight"]) == (40, 64), f".{fmt}: EXIF dimensions not the output's")
    check(int(os.stat(out).st_mtime) == 1500000000, f".{fmt}: --keep-dates")

    kept = os.path.join(tmp, f"kept.{fmt}")
    run("--keep-profile", photo, kept)
    check("ROMM" in str(tags(kept)[0].get("ProfileDescription")), f".{fmt}: --keep-profile lost the profile")
    if fmt == "avif":
        # Pixels in their own profile: the nclx box must not call them sRGB.
        described = subprocess.run(["avifdec", "--info", kept], capture_output=True, text=True).stdout
        check("Color Primaries: 2" in described and "Transfer Char. : 2" in described,
              f".avif: --keep-profile labelled {described}")

    bare = os.path.join(tmp, f"bare.{fmt}")
    run("--strip", photo, bare)
    t, _ = tags(bare)
    for key in ("Make", "Model", "DateTimeOriginal", "Title", "Keywords", "GPSLatitude", "ProfileDescription"):
        check(key not in t, f".{fmt}: {key} left after --strip")

    located = os.path.join(tmp, f"nogps.{fmt}")
    run("--strip-gps", photo, located)
    t, raw = tags(located)
    check(t.get("Make") == "Kamera", f".{fmt}: --strip-gps dropped more than the location")
    gps = [k for k in raw if "GPS" in k]
    check(not gps, f".{fmt}: location left after --strip-gps: {gps}")

info = json.loads(run("--info", "--json", photo).stdout)
check(info.get("camera") == "Kamera X100" and info.get("orientation") == 6 and info.get("location") is True
      and info.get("dateTaken") == "2026:05:04 10:11:12" and "ROMM" in info.get("profile", ""),
      f"--info --json: {info}")

shutil.rmtree(tmp)
for f in failures:
    print("ÉCHEC :", f)
sys.exit(1 if failures else 0)
