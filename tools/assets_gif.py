# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Minimal GIF89a writer.

Pillow picks GIF87a or GIF89a on its own and does not let us pin the palette
size or the transparent index, so the artwork script writes its GIFs here:
always GIF89a, one frame, not interlaced, a full global colour table and an
optional Graphic Control Extension naming the transparent index.
"""

import struct


def _lzw_encode(indices, min_code_size):
    """Variable-width LZW as used by GIF (codes up to 12 bits)."""
    clear = 1 << min_code_size
    eoi = clear + 1
    out = bytearray()
    bitbuf = 0
    bitcount = 0

    def emit(code, size):
        nonlocal bitbuf, bitcount
        bitbuf |= code << bitcount
        bitcount += size
        while bitcount >= 8:
            out.append(bitbuf & 0xFF)
            bitbuf >>= 8
            bitcount -= 8

    def fresh_table():
        return {(i,): i for i in range(clear)}

    table = fresh_table()
    next_code = eoi + 1
    code_size = min_code_size + 1
    emit(clear, code_size)

    prefix = ()
    for k in indices:
        candidate = prefix + (k,)
        if candidate in table:
            prefix = candidate
            continue
        emit(table[prefix], code_size)
        if next_code < 4096:
            table[candidate] = next_code
            # The decoder adds its entries one code behind us, so widen
            # only once the code just assigned no longer fits.
            if next_code == (1 << code_size) and code_size < 12:
                code_size += 1
            next_code += 1
        else:
            emit(clear, code_size)
            table = fresh_table()
            next_code = eoi + 1
            code_size = min_code_size + 1
        prefix = (k,)
    if prefix:
        emit(table[prefix], code_size)
    emit(eoi, code_size)
    if bitcount:
        out.append(bitbuf & 0xFF)
    return bytes(out)


def write_gif(path, width, height, palette, indices, transparent=None,
              table_bits=8):
    """Write one frame.

    palette: list of (r, g, b), padded to 2**table_bits entries.
    indices: sequence of width*height palette indices, row-major.
    transparent: palette index to declare transparent, or None.
    """
    size = 1 << table_bits
    if len(palette) > size:
        raise ValueError("palette larger than colour table")
    if len(indices) != width * height:
        raise ValueError("pixel count does not match size")
    if max(indices) >= len(palette):
        raise ValueError("pixel index outside palette")
    pal = list(palette) + [(0, 0, 0)] * (size - len(palette))

    data = bytearray(b"GIF89a")
    # Logical screen: global colour table present, colour resolution 8 bits.
    packed = 0x80 | (7 << 4) | (table_bits - 1)
    data += struct.pack("<HHBBB", width, height, packed, 0, 0)
    for r, g, b in pal:
        data += bytes((r, g, b))
    if transparent is not None:
        # Graphic Control Extension: disposal none, transparent flag set.
        data += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, 0x01, 0,
                            transparent, 0)
    # Image descriptor: full frame, no local table, not interlaced.
    data += struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
    min_code_size = max(2, table_bits)
    data.append(min_code_size)
    stream = _lzw_encode(bytes(indices), min_code_size)
    for i in range(0, len(stream), 255):
        chunk = stream[i:i + 255]
        data.append(len(chunk))
        data += chunk
    data.append(0)
    data.append(0x3B)
    with open(path, "wb") as f:
        f.write(data)
