#!/usr/bin/env python3
"""Turns the window's PNG pictures into what a Windows resource script takes.

    make_resources.py bmp PICTURE.png OUT.bmp   a 24-bit BMP, on white
    make_resources.py ico OUT.ico ICON.png...   one icon of every size given

Only the PNGs this project commits are read: 8 bits a channel, RGB or RGBA,
not interlaced. Icons below 256 pixels are stored as 32-bit bitmaps with
their mask, which every Windows reads; the 256-pixel one as PNG, as Windows
has read it since Vista.
"""
import struct
import sys
import zlib


def read_png(path):
    """(width, height, rows of RGBA bytes), top row first."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        sys.exit(f"{path}: only 8-bit RGB or RGBA PNGs without interlacing are read")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(line if channels == 4 else
                    bytearray(b for x in range(width) for b in (*line[3 * x:3 * x + 3], 255)))
        previous = line
    return width, height, rows


def bmp(png, out):
    width, height, rows = read_png(png)
    padding = (-3 * width) % 4
    pixels = bytearray()
    for row in reversed(rows):
        for x in range(width):
            r, g, b, alpha = row[4 * x:4 * x + 4]
            pixels += bytes(((c * alpha + 255 * (255 - alpha)) // 255) for c in (b, g, r))
        pixels += b"\0" * padding
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    open(out, "wb").write(header + info + pixels)


def icon_image(png):
    width, height, rows = read_png(png)
    if width >= 256:
        return width, height, open(png, "rb").read()
    colour = bytearray()
    mask = bytearray()
    mask_stride = ((width + 31) // 32) * 4
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(width):
            r, g, b, alpha = row[4 * x:4 * x + 4]
            colour += bytes((b, g, r, alpha))
            if alpha == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    info = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0, len(colour) + len(mask),
                       0, 0, 0, 0)
    return width, height, info + colour + mask


def ico(out, pngs):
    images = sorted((icon_image(png) for png in pngs), key=lambda image: image[0])
    offset = 6 + 16 * len(images)
    directory, blobs = struct.pack("<HHH", 0, 1, len(images)), b""
    for width, height, blob in images:
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(blob),
                                 offset)
        blobs += blob
        offset += len(blob)
    open(out, "wb").write(directory + blobs)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "bmp":
        bmp(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 4 and sys.argv[1] == "ico":
        ico(sys.argv[2], sys.argv[3:])
    else:
        sys.exit(__doc__)
