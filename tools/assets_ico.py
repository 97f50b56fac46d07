# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Windows .ico writer with palettised (4/8 bpp) and 32 bpp BGRA entries.

Pillow's ICO encoder only stores 32 bpp (or PNG) images, so the container is
assembled here from BMP DIBs: BITMAPINFOHEADER with doubled height, the
colour table for palettised entries, the XOR bitmap bottom-up, then the 1 bpp
AND mask (1 = transparent), every row padded to 4 bytes.
"""

import struct


def _row_stride(width, bpp):
    return ((width * bpp + 31) // 32) * 4


def _and_mask(width, height, opaque):
    """opaque: row-major list of bools. Returns bottom-up 1 bpp mask."""
    stride = _row_stride(width, 1)
    out = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(width):
            if not opaque[y * width + x]:
                row[x // 8] |= 0x80 >> (x % 8)
        out += row
    return bytes(out)


def _header(width, height, bpp, colours_used):
    return struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bpp, 0,
                       0, 0, 0, colours_used, 0)


def dib_paletted(width, height, bpp, palette, indices, opaque):
    """bpp 4 or 8; palette list of (r,g,b) at most 2**bpp entries."""
    n = 1 << bpp
    if len(palette) > n:
        raise ValueError("palette too large for depth")
    pal = list(palette) + [(0, 0, 0)] * (n - len(palette))
    data = bytearray(_header(width, height, bpp, 0))
    for r, g, b in pal:
        data += bytes((b, g, r, 0))
    stride = _row_stride(width, bpp)
    for y in range(height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(width):
            v = indices[y * width + x]
            if bpp == 8:
                row[x] = v
            else:
                row[x // 2] |= (v << 4) if x % 2 == 0 else v
        data += row
    data += _and_mask(width, height, opaque)
    return bytes(data)


def dib_bgra(width, height, rgba):
    """rgba: row-major list of (r,g,b,a)."""
    data = bytearray(_header(width, height, 32, 0))
    for y in range(height - 1, -1, -1):
        for x in range(width):
            r, g, b, a = rgba[y * width + x]
            data += bytes((b, g, r, a))
    data += _and_mask(width, height, [p[3] >= 128 for p in rgba])
    return bytes(data)


def write_ico(path, entries):
    """entries: list of (width, height, bpp, dib_bytes)."""
    out = bytearray(struct.pack("<HHH", 0, 1, len(entries)))
    offset = 6 + 16 * len(entries)
    for width, height, bpp, dib in entries:
        colour_count = (1 << bpp) if bpp < 8 else 0
        out += struct.pack("<BBBBHHII", width % 256, height % 256,
                           colour_count, 0, 1, bpp, len(dib), offset)
        offset += len(dib)
    for _, _, _, dib in entries:
        out += dib
    with open(path, "wb") as f:
        f.write(out)
