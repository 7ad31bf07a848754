#!/usr/bin/env python3
"""Turns the RGBA renders of rsvg-convert into the two special formats the program ships.

  pngtool.py index16 IN.png OUT.png   16-colour indexed PNG: index 0 transparent, 15 colours
                                      chosen by k-means over the opaque pixels
  pngtool.py rgb24 IN.png OUT.png     24-bit RGB PNG without alpha (composited over white)
  pngtool.py bmp24 IN.png OUT.bmp     24-bit Windows bitmap (composited over white)
  pngtool.py ico OUT.ico IN.png...    Windows icon of 32-bit colour, one image for each RGBA PNG:
                                      a bitmap with its alpha channel up to 48 x 48, the PNG itself
                                      at 256 x 256

Standard library only, and deterministic, so the same input always gives the same bytes.
"""
import struct
import sys
import zlib


def read_rgba(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG")
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos : pos + 4])
        kind, body = data[pos + 4 : pos + 8], data[pos + 8 : pos + 8 + length]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, ctype, _, _, interlace = ihdr
    if depth != 8 or ctype not in (2, 6) or interlace:
        raise SystemExit(f"{path}: expected 8-bit RGB(A), not interlaced")
    bpp = 4 if ctype == 6 else 3
    raw, stride = zlib.decompress(idat), width * bpp
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        ftype, line = raw[pos], bytearray(raw[pos + 1 : pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 255
            elif ftype == 2:
                line[i] = (line[i] + b) & 255
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line
    pixels = []
    for line in rows:
        for x in range(width):
            px = tuple(line[x * bpp : x * bpp + bpp])
            pixels.append(px if bpp == 4 else px + (255,))
    return width, height, pixels


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_png(path, width, height, depth, ctype, rows, extra=()):
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, ctype, 0, 0, 0))
    for kind, body in extra:
        out += chunk(kind, body)
    out += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(out)


def dist(p, q):
    return sum((x - y) * (x - y) for x, y in zip(p, q))


def kmeans(colours, k):
    """Farthest-point start from the most common colour, then Lloyd iterations."""
    counts = {}
    for c in colours:
        counts[c] = counts.get(c, 0) + 1
    uniq = sorted(counts, key=lambda c: (-counts[c], c))
    if len(uniq) <= k:
        return uniq
    centres = [uniq[0]]
    while len(centres) < k:
        centres.append(max(uniq, key=lambda c: (min(dist(c, m) for m in centres) * counts[c] ** 0.5, c)))
    for _ in range(50):
        sums = [[0, 0, 0, 0] for _ in centres]
        for c in uniq:
            j = min(range(len(centres)), key=lambda j: dist(c, centres[j]))
            n = counts[c]
            s = sums[j]
            s[0] += c[0] * n; s[1] += c[1] * n; s[2] += c[2] * n; s[3] += n
        moved = [tuple(round(v / s[3]) for v in s[:3]) if s[3] else centres[j] for j, s in enumerate(sums)]
        if moved == centres:
            break
        centres = moved
    return centres


def index16(src, dst):
    width, height, pixels = read_rgba(src)
    opaque = [p[:3] for p in pixels if p[3] >= 128]
    palette = sorted(set(kmeans(opaque, 15)))
    lookup = {}
    indices = []
    for p in pixels:
        if p[3] < 128:
            indices.append(0)
            continue
        c = p[:3]
        if c not in lookup:
            lookup[c] = 1 + min(range(len(palette)), key=lambda j: dist(c, palette[j]))
        indices.append(lookup[c])
    entries = [(0, 0, 0)] + palette + [(0, 0, 0)] * (15 - len(palette))
    rows = []
    for y in range(height):
        line = indices[y * width : (y + 1) * width] + [0]
        rows.append([(line[x] << 4) | line[x + 1] for x in range(0, width, 2)])
    plte = b"".join(bytes(e) for e in entries)
    write_png(dst, width, height, 4, 3, rows, [(b"PLTE", plte), (b"tRNS", b"\x00")])


def over_white(pixels):
    """The pixels as RGB, composited over white."""
    return [tuple((v * a + 255 * (255 - a) + 127) // 255 for v in (r, g, b)) for r, g, b, a in pixels]


def rgb24(src, dst):
    width, height, pixels = read_rgba(src)
    rgb = over_white(pixels)
    rows = [[v for p in rgb[y * width : (y + 1) * width] for v in p] for y in range(height)]
    write_png(dst, width, height, 8, 2, rows)


def bmp24(src, dst):
    # A file header, an information header, then the rows bottom-up, blue first, each padded to
    # four bytes.
    width, height, pixels = read_rgba(src)
    rgb = over_white(pixels)
    pad = b"\0" * (-width * 3 % 4)
    rows = b"".join(bytes(v for r, g, b in rgb[y * width : (y + 1) * width] for v in (b, g, r)) + pad
                    for y in reversed(range(height)))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 3780, 3780, 0, 0)
    open(dst, "wb").write(struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
                          + info + rows)


def icon_bitmap(width, height, pixels):
    # An icon's bitmap: the information header (twice the height: the colours, then the mask),
    # the colours bottom-up as blue, green, red, alpha, and the 1-bit mask of the transparent
    # pixels, its rows padded to four bytes.
    colours = b"".join(bytes((b, g, r, a)) for y in reversed(range(height))
                       for r, g, b, a in pixels[y * width : (y + 1) * width])
    stride = (width + 31) // 32 * 4
    mask = b""
    for y in reversed(range(height)):
        row = bytearray(stride)
        for x in range(width):
            if pixels[y * width + x][3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(row)
    info = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0, len(colours) + len(mask), 0, 0, 0, 0)
    return info + colours + mask


def ico(dst, sources):
    # An icon directory, one entry per image (a width or height of 256 is written as 0), then the
    # images: bitmaps in the small sizes, which every part of Windows reads, and the PNG itself at
    # 256 x 256, as Windows takes it there.
    images = []
    for src in sources:
        width, height, pixels = read_rgba(src)
        if width > 256 or height > 256:
            raise SystemExit(f"{src}: larger than 256 x 256")
        data = open(src, "rb").read() if width == 256 else icon_bitmap(width, height, pixels)
        images.append((width, height, data))
    offset = 6 + 16 * len(images)
    header = struct.pack("<HHH", 0, 1, len(images))
    entries, blobs = b"", b""
    for width, height, data in images:
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    open(dst, "wb").write(header + entries + blobs)


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "ico":
        ico(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) == 4 and sys.argv[1] in ("index16", "rgb24", "bmp24"):
        {"index16": index16, "rgb24": rgb24, "bmp24": bmp24}[sys.argv[1]](sys.argv[2], sys.argv[3])
    else:
        raise SystemExit(__doc__)
