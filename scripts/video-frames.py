#!/usr/bin/env python3
"""Splits the P6 frames of `zorvex --record-video` into numbered PPM files.

usage: video-frames.py VIDEO.ppm OUT_DIR [EVERY]
Writes every EVERY-th frame (default 30) as OUT_DIR/frame-NNNNN.ppm; convert
them with pnmtopng or ImageMagick to look at them.
"""
import os
import sys


def frames(stream):
    while True:
        magic = stream.readline()
        if not magic:
            return
        if magic.strip() != b"P6":
            raise SystemExit("not a P6 stream")
        width, height = (int(v) for v in stream.readline().split())
        if stream.readline().strip() != b"255":
            raise SystemExit("not an 8-bit stream")
        data = stream.read(width * height * 3)
        if len(data) < width * height * 3:
            return  # the recording was cut in the middle of a frame
        yield width, height, data


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    every = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    os.makedirs(sys.argv[2], exist_ok=True)
    count = 0
    with open(sys.argv[1], "rb") as stream:
        for n, (width, height, data) in enumerate(frames(stream)):
            if n % every:
                continue
            path = os.path.join(sys.argv[2], "frame-%05d.ppm" % n)
            with open(path, "wb") as out:
                out.write(b"P6\n%d %d\n255\n" % (width, height))
                out.write(data)
            count += 1
    print("%d frames written" % count)


if __name__ == "__main__":
    main()
