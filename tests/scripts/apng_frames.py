#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# APNG files written by Pillow, and APNG frames read by Pillow, for the
# interop tests of the APNG reader and writer.
#   apng_frames.py make DIR   writes DIR/NAME.png (an APNG) and the frames it
#                             must show, laid over white, as DIR/NAME-K.ppm,
#                             with DIR/NAME.txt: frame count, loop, delays (ms)
#   apng_frames.py dump FILE DIR  writes the frames Pillow reads from FILE
#                             as DIR/frame-K.ppm and DIR/frames.txt
import sys
from PIL import Image


def white(frame):
    rgba = frame.convert('RGBA')
    return Image.alpha_composite(Image.new('RGBA', rgba.size, (255, 255, 255, 255)), rgba).convert('RGB')


def make(folder):
    w, h = 23, 17
    def moving(i, mode):
        im = Image.new(mode, (w, h), (30, 60, 90, 0) if mode == 'RGBA' else (30, 60, 90))
        for y in range(4, 11):
            for x in range(7):
                im.putpixel((x + 4 * i, y), (200, 40 * i, 255 - 50 * i, 255) if mode == 'RGBA' else
                            (200, 40 * i, 255 - 50 * i))
        return im
    cases = {
        # Opaque frames: the writer keeps only the changed rectangle of each.
        'opaque': ([moving(i, 'RGB') for i in range(4)], dict(duration=[40, 80, 120, 160], loop=0)),
        # Transparent background, each frame disposed to it before the next.
        'background': ([moving(i, 'RGBA') for i in range(3)], dict(duration=100, loop=5, disposal=1)),
        # Frames over the previous canvas (pixels fully opaque or fully clear).
        'over': ([moving(i, 'RGBA') for i in range(3)], dict(duration=70, loop=1, disposal=0, blend=1)),
        # A default image shown without animation, then the frames.
        'default': ([moving(i, 'RGB') for i in range(3)], dict(duration=50, loop=0, default_image=True)),
    }
    for name, (frames, options) in cases.items():
        frames[0].save(f'{folder}/{name}.png', save_all=True, append_images=frames[1:], **options)
        shown = frames[1:] if options.get('default_image') else frames
        if name == 'over':
            # Each frame laid over what the ones before left.
            canvas, composed = Image.new('RGBA', (w, h), (0, 0, 0, 0)), []
            for f in shown:
                canvas = Image.alpha_composite(canvas, f)
                composed.append(canvas)
            shown = composed
        delays = options['duration'] if isinstance(options['duration'], list) else [options['duration']] * len(frames)
        if options.get('default_image'):
            delays = delays[1:]
        for k, f in enumerate(shown):
            white(f).save(f'{folder}/{name}-{k}.ppm')
        with open(f'{folder}/{name}.txt', 'w') as out:
            out.write(f"{len(shown)} {options['loop']} {' '.join(str(d) for d in delays)}\n")


def dump(path, folder):
    im = Image.open(path)
    delays = []
    for k in range(im.n_frames):
        im.seek(k)
        white(im).save(f'{folder}/frame-{k}.ppm')
        delays.append(int(round(im.info.get('duration', 0))))
    with open(f'{folder}/frames.txt', 'w') as out:
        out.write(f"{im.n_frames} {im.info.get('loop', 0)} {' '.join(str(d) for d in delays)}\n")


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2])
    else:
        dump(sys.argv[2], sys.argv[3])
