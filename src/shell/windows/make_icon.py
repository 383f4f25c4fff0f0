#!/usr/bin/env python3
"""Packs PNG renderings of the application icon into one .ico file.

The 256 px image stays PNG-compressed (as Windows stores large icons); the smaller ones become
32-bit BGRA bitmaps with an AND mask, which every icon consumer reads.

usage: make_icon.py OUTPUT.ico SIZE=IMAGE.png ...
"""

import struct
import sys
import zlib


def read_png_rgba(path):
    """Width, height and RGBA rows of an 8-bit RGBA, non-interlaced PNG (what rsvg-convert writes)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6 or interlace != 0:
        sys.exit(f"{path}: expected 8-bit RGBA without interlacing")
    raw = zlib.decompress(idat)
    stride, bpp = width * 4, 4
    rows, prior = [], bytearray(stride)
    for y in range(height):
        at = y * (stride + 1)
        kind, row = raw[at], bytearray(raw[at + 1 : at + 1 + stride])
        for i in range(stride):
            left = row[i - bpp] if i >= bpp else 0
            up = prior[i]
            corner = prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
                row[i] = (row[i] + predictor) & 0xFF
        rows.append(bytes(row))
        prior = row
    return width, height, rows


def bitmap_image(width, height, rows):
    """A DIB as icons store it: header with doubled height, BGRA rows bottom-up, then the mask."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for x in range(width):
            r, g, b, a = row[4 * x : 4 * x + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((width + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x in range(width):
            if row[4 * x + 3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + bytes(pixels) + bytes(mask)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    output, images = sys.argv[1], []
    for spec in sys.argv[2:]:
        size, path = spec.split("=", 1)
        size = int(size)
        width, height, rows = read_png_rgba(path)
        if width != size or height != size:
            sys.exit(f"{path}: {width}x{height}, expected {size}x{size}")
        if size >= 256:
            with open(path, "rb") as f:
                images.append((size, f.read()))
        else:
            images.append((size, bitmap_image(width, height, rows)))

    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, blob in images:
        # 0 stands for 256 in the one-byte width and height.
        edge = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(blob), offset + len(body))
        body += blob
    with open(output, "wb") as f:
        f.write(directory + body)


if __name__ == "__main__":
    main()
