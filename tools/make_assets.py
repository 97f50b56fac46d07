#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tunvelo developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Build Tunvelo's artwork in assets/ from the sources in assets/src/.

Run from the repository root:

    /usr/bin/python3 tools/make_assets.py

Needs the Debian packages listed in tools/packages-assets.txt.  SVG sources
are rasterised with rsvg-convert; Pillow does resampling, quantisation and
JPEG/PNG encoding; GIF and ICO containers are written by the helper modules
next to this file so that version, palette size, transparency index and
colour depth are exactly what the program expects.  Every step is
deterministic, so re-running reproduces the committed files byte for byte.
"""

import io
import os
import random
import subprocess
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import assets_gif  # noqa: E402
import assets_ico  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "assets", "src")
OUT = os.path.join(ROOT, "assets")

# Transparent edges are matted against the blue the images sit on.
MATTE_BLUE = (0x3C, 0x6F, 0xC0)


def src(name):
    return os.path.join(SRC, name)


def at(name, scale):
    """Qt's name for the version of `name` drawn at `scale` device pixels per
    logical pixel: banner.gif, banner@2x.gif."""
    if scale == 1:
        return name
    stem, ext = os.path.splitext(name)
    return "%s@%dx%s" % (stem, scale, ext)


def out(name):
    path = os.path.join(OUT, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    return path


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def render_svg(svg_text, width, height):
    """Rasterise SVG text to an RGBA image of exactly width x height."""
    png = subprocess.run(
        ["rsvg-convert", "--width", str(width), "--height", str(height),
         "--format", "png"],
        input=svg_text.encode("utf-8"), stdout=subprocess.PIPE, check=True,
        cwd=SRC).stdout
    img = Image.open(io.BytesIO(png))
    img.load()
    img = img.convert("RGBA")
    if img.size != (width, height):
        raise RuntimeError("rsvg-convert gave %r, wanted %r"
                           % (img.size, (width, height)))
    return img


def render_svg_supersampled(svg_text, width, height, factor=4):
    """Render larger and shrink, for finer antialiasing of small details."""
    big = render_svg(svg_text, width * factor, height * factor)
    return big.resize((width, height), Image.Resampling.LANCZOS,
                      reducing_gap=None)


def save_png(img, path):
    img.save(path, format="PNG", optimize=True)


def save_jpeg(img, path, quality=90):
    img.convert("RGB").save(path, format="JPEG", quality=quality,
                            optimize=False, progressive=False,
                            subsampling="4:2:0")


def quantize(rgb, colours, dither=True):
    """Adaptive palette of at most `colours` entries; returns (palette, idx)."""
    q = rgb.convert("RGB").quantize(
        colors=colours, method=Image.Quantize.MEDIANCUT,
        dither=Image.Dither.FLOYDSTEINBERG if dither else Image.Dither.NONE)
    flat = q.getpalette()[:3 * colours]
    palette = [tuple(flat[i:i + 3]) for i in range(0, len(flat), 3)]
    return palette, list(q.getdata())


def unused_colour(palette):
    """A colour not present in the palette, for the transparent entry."""
    used = set(palette)
    for candidate in ((255, 0, 255), (0, 255, 0), (1, 254, 253)):
        if candidate not in used:
            return candidate
    raise RuntimeError("no free colour")


def matte_edges(rgba, matte, threshold):
    """Flatten an RGBA image for a 1-bit transparency format.

    Pixels whose alpha is at least `threshold` become opaque, blended
    against `matte` by their coverage so the antialiased rim suits the
    background the image is shown on; the rest become transparent.
    Returns (rgb_image, opaque_mask_list).
    """
    rgb = Image.new("RGB", rgba.size, matte)
    rgb.paste(rgba.convert("RGB"), (0, 0), rgba.getchannel("A"))
    opaque = [a >= threshold for a in rgba.getchannel("A").getdata()]
    return rgb, opaque


def write_transparent_gif(path, rgb, opaque, dither=True):
    """GIF with 255 picture colours plus one transparent index."""
    palette, idx = quantize(rgb, 255, dither)
    palette = palette + [palette[-1]] * (255 - len(palette))
    palette.append(unused_colour(palette))
    transparent = 255
    idx = [i if o else transparent for i, o in zip(idx, opaque)]
    w, h = rgb.size
    assets_gif.write_gif(path, w, h, palette, idx, transparent=transparent)


# ---------------------------------------------------------------- banner

def glitter_svg():
    """Sun reflections: short bright streaks on the water, densest in a
    column under the sun and thinning out to the sides and nearby."""
    rnd = random.Random(20240917)
    sun_x = 118.0
    parts = ['<g fill="#fff6d8">']
    for _ in range(420):
        y = 93 + (rnd.random() ** 1.6) * 104
        depth = (y - 92) / 108.0            # 0 at the horizon, 1 at the bottom
        spread = 10 + 70 * depth
        x = sun_x + rnd.gauss(0, 1) * spread * 0.55
        # keep the strip under the splash notice calm
        if y > 183 and x < 160:
            continue
        length = 0.8 + 5.0 * depth * rnd.random()
        height = 0.35 + 0.7 * depth * rnd.random()
        closeness = 1.0 - min(1.0, abs(x - sun_x) / (spread * 1.3))
        opacity = 0.25 + 0.7 * closeness * rnd.random()
        parts.append('<ellipse cx="%.2f" cy="%.2f" rx="%.2f" ry="%.2f" '
                     'opacity="%.2f"/>' % (x, y, length, height, opacity))
    parts.append('</g>')
    return "\n".join(parts)


def ripples_svg():
    """Wave texture: thin light and dark streaks that grow longer and
    further apart towards the viewer, like perspective on open water."""
    rnd = random.Random(1357)
    parts = []
    y = 97.0
    while y < 200:
        depth = (y - 96) / 104.0
        x = -rnd.random() * 30
        while x < 297:
            length = 6 + 30 * depth * (0.5 + rnd.random())
            light = rnd.random() < 0.5
            # softer under the splash window's notice line (bottom left)
            calm = 0.4 if (y > 182 and x < 170) else 1.0
            parts.append(
                '<ellipse cx="%.2f" cy="%.2f" rx="%.2f" ry="%.2f" '
                'fill="%s" opacity="%.2f"/>'
                % (x + length / 2, y, length / 2, 0.25 + 0.6 * depth,
                   "#d8ecf8" if light else "#0e3558",
                   calm * ((0.10 if light else 0.16) + 0.10 * depth)))
            x += length + 4 + 20 * rnd.random()
        y += 0.9 + 3.2 * depth * (0.6 + 0.8 * rnd.random())
    return "<g>\n%s\n</g>" % "\n".join(parts)


def make_banner(scale):
    svg = read_text(src("banner.svg"))
    svg = svg.replace("<!--RIPPLES-->", ripples_svg())
    svg = svg.replace("<!--GLITTER-->", glitter_svg())
    w, h = 297 * scale, 200 * scale
    # 3x supersampling at 1x; the 2x version has finer pixels already
    img = render_svg_supersampled(svg, w, h, 3 if scale == 1 else 2)
    img = img.convert("RGB")
    save_jpeg(img, out(at("banner.jpg", scale)))
    # The splash, main and About windows want a palette GIF that declares a
    # transparent index; no pixel uses it, so the picture stays opaque.
    palette, idx = quantize(img, 255)
    palette = palette + [palette[-1]] * (255 - len(palette))
    palette.append(unused_colour(palette))
    assets_gif.write_gif(out(at("banner.gif", scale)), w, h, palette, idx,
                         transparent=255)


# ---------------------------------------------------------------- smiley

def make_smiley(scale):
    size = 256 * scale
    rgba = render_svg_supersampled(read_text(src("smiley.svg")), size, size, 2)
    rgb, opaque = matte_edges(rgba, MATTE_BLUE, 80)
    write_transparent_gif(out(at("smiley.gif", scale)), rgb, opaque)


# ---------------------------------------------------------------- flag

def make_flag(scale):
    # Render large, crop to the flag itself and fit it centred in 48 x 48
    # (96 x 96 at 2x, with the same margin in logical pixels).
    big = render_svg(read_text(src("flag-nepal.svg")), 960, 1080)
    big = big.crop(big.getchannel("A").getbbox())
    bw, bh = big.size
    size, box = 48 * scale, 46 * scale
    fit = box / max(bw, bh)
    w, h = max(1, round(bw * fit)), max(1, round(bh * fit))
    small = big.resize((w, h), Image.Resampling.LANCZOS, reducing_gap=None)
    rgba = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    rgba.paste(small, ((size - w) // 2, (size - h) // 2))
    rgb, opaque = matte_edges(rgba, MATTE_BLUE, 80)
    write_transparent_gif(out(at("flag-nepal.gif", scale)), rgb, opaque,
                          dither=False)


# ---------------------------------------------------------------- gradient

def bayer(n):
    """n x n ordered-dither threshold matrix with values in [0, 1)."""
    m = [[0]]
    while len(m) < n:
        k = len(m)
        m = [[4 * m[y % k][x % k] + (0, 2, 3, 1)[(y // k) * 2 + (x // k)]
              for x in range(2 * k)] for y in range(2 * k)]
    return [[(v + 0.5) / (n * n) for v in row] for row in m]


def make_gradient(scale):
    """Horizontal blue gradient, a little lighter towards the bottom.

    The colour is linear in two parameters (t across, v down), so the
    palette is a grid over those two parameters and every pixel is
    ordered-dithered between its neighbouring grid points.  That keeps
    the steps below one or two levels per channel: no visible banding.

    At 2x each device pixel takes the parameters of its centre in logical
    pixels, so the colours match the 1x picture and only the dither is finer.
    """
    w, h = 500, 360
    left = (0x0B, 0x24, 0x6B)      # dark blue
    right = (0x8E, 0xCF, 0xF5)     # light sky blue
    lift = (0x18, 0x16, 0x0C)      # added at the bottom edge
    steps_t, steps_v = 42, 6       # 252 palette entries

    def colour(t, v):
        return tuple(min(255, round(left[c] + (right[c] - left[c]) * t
                                    + lift[c] * v)) for c in range(3))

    palette = [colour(i / (steps_t - 1), j / (steps_v - 1))
               for i in range(steps_t) for j in range(steps_v)]
    def place(device, logical_size):
        """Device pixel -> 0..1 along a side of `logical_size` pixels."""
        logical = (device + 0.5) / scale - 0.5
        return min(1.0, max(0.0, logical / (logical_size - 1)))

    matrix = bayer(8)
    idx = []
    for y in range(h * scale):
        v = place(y, h) * (steps_v - 1)
        for x in range(w * scale):
            t = place(x, w) * (steps_t - 1)
            d = matrix[y % 8][x % 8]
            # a second, transposed threshold decorrelates the two axes
            e = matrix[x % 8][(y + 3) % 8]
            i = min(steps_t - 1, int(t + d))
            j = min(steps_v - 1, int(v + e))
            idx.append(i * steps_v + j)
    palette = palette + [palette[-1]] * (256 - len(palette))
    assets_gif.write_gif(out(at("gradient.gif", scale)), w * scale, h * scale,
                         palette, idx)


# ---------------------------------------------------------------- bevels

def bgr(value):
    """Windows &H00BBGGRR& colour value to an (r, g, b) tuple."""
    return (value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF)


BEVEL_ROWS = [bgr(v) for v in (0x00333737, 0x0044494A, 0x00666D6F,
                                0x0099A3A6, 0x00BBC8CB)]
BEVEL_ROW_CORNER = bgr(0x00CAD8DB)
BEVEL_COLUMNS = [bgr(v) for v in (0x0044494A, 0x00666D6F, 0x0099A3A6,
                                   0x00BBC8CB, 0x00CCDADD)]
BEVEL_COLUMN_CORNER = bgr(0x00CCDADD)
BEVEL_LENGTH = 374
MITRE = 5


def mix(a, b, t):
    return tuple(round(a[c] + (b[c] - a[c]) * t) for c in range(3))


def bevel_pixel(along, across, bands, corner):
    """Colour of a bevel strip at `along` pixels from its mitred end and
    `across` pixels from its outer edge.

    Away from the end it is simply the band colour.  In the first MITRE
    pixels the strip is cut on the diagonal like a picture-frame corner: the
    part beyond the diagonal takes the band of the strip it meets, and a
    highlight grows towards the outer corner, reaching `corner` there.
    """
    if along >= MITRE:
        return bands[across]
    base = bands[across] if along >= across else bands[along]
    glow = max(0.0, 1.0 - (along + across) / MITRE)
    return mix(base, corner, glow)


def write_exact_gif(path, w, h, colour_at):
    colours = []
    lookup = {}
    idx = []
    for y in range(h):
        for x in range(w):
            c = colour_at(x, y)
            if c not in lookup:
                lookup[c] = len(colours)
                colours.append(c)
            idx.append(lookup[c])
    if len(colours) > 256:
        raise RuntimeError("too many colours for an exact GIF")
    bits = max(1, (len(colours) - 1).bit_length())
    assets_gif.write_gif(path, w, h, colours, idx, table_bits=bits)


def make_bevels(scale):
    """The strips are exact pixel art: at 2x every pixel simply becomes a
    2 x 2 block, so the bands keep their exact colours and widths."""
    write_exact_gif(out(at("bevel-horizontal.gif", scale)),
                    BEVEL_LENGTH * scale, 5 * scale,
                    lambda x, y: bevel_pixel(x // scale, y // scale,
                                             BEVEL_ROWS, BEVEL_ROW_CORNER))
    write_exact_gif(out(at("bevel-vertical.gif", scale)),
                    5 * scale, BEVEL_LENGTH * scale,
                    lambda x, y: bevel_pixel(y // scale, x // scale,
                                             BEVEL_COLUMNS,
                                             BEVEL_COLUMN_CORNER))


def check_bevels():
    """The bevels must carry these exact greys outside the mitre."""
    expect_rows = ["#373733", "#4A4944", "#6F6D66", "#A6A399", "#CBC8BB"]
    expect_cols = ["#4A4944", "#6F6D66", "#A6A399", "#CBC8BB", "#DDDACC"]

    def hexed(c):
        return "#%02X%02X%02X" % c[:3]

    h = Image.open(out("bevel-horizontal.gif")).convert("RGB")
    assert h.size == (BEVEL_LENGTH, 5), h.size
    for y, want in enumerate(expect_rows):
        for x in range(MITRE, BEVEL_LENGTH):
            got = hexed(h.getpixel((x, y)))
            assert got == want, ("horizontal", x, y, got, want)
    assert hexed(h.getpixel((0, 0))) == "#DBD8CA"
    v = Image.open(out("bevel-vertical.gif")).convert("RGB")
    assert v.size == (5, BEVEL_LENGTH), v.size
    for x, want in enumerate(expect_cols):
        for y in range(MITRE, BEVEL_LENGTH):
            got = hexed(v.getpixel((x, y)))
            assert got == want, ("vertical", x, y, got, want)
    assert hexed(v.getpixel((0, 0))) == "#DDDACC"
    # The 2x strips are the 1x strips with every pixel doubled.
    for name, strip in (("bevel-horizontal.gif", h), ("bevel-vertical.gif", v)):
        doubled = Image.open(out(at(name, 2))).convert("RGB")
        want = strip.resize((strip.width * 2, strip.height * 2),
                            Image.Resampling.NEAREST)
        assert doubled.tobytes() == want.tobytes(), (name, "at 2x")


# ---------------------------------------------------------------- portrait

def make_portrait(scale):
    img = render_svg_supersampled(read_text(src("portrait.svg")),
                                  171 * scale, 173 * scale, 3 if scale == 1 else 2)
    save_jpeg(img, out(at("portrait.jpg", scale)))


# ---------------------------------------------------------------- icon

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def icon_source(size):
    """Small sizes have their own pixel-fitted drawings."""
    tuned = src("icon-%d.svg" % size)
    if os.path.exists(tuned):
        return read_text(tuned)
    return read_text(os.path.join(OUT, "icon", "tunvelo.svg"))


def render_icon(size):
    if os.path.exists(src("icon-%d.svg" % size)):
        return render_svg(icon_source(size), size, size)
    return render_svg_supersampled(icon_source(size), size, size, 4)


def ico_paletted(rgba, bpp):
    """Palettised ICO entry: 1-bit mask, colours flattened onto light grey
    where the rim is partly transparent."""
    w, h = rgba.size
    rgb, opaque = matte_edges(rgba, (0xE8, 0xE8, 0xE8), 128)
    n = (1 << bpp) - 1            # index 0 is kept for masked pixels
    palette, idx = quantize(rgb, n, dither=False)
    palette = [(0, 0, 0)] + palette
    idx = [i + 1 if o else 0 for i, o in zip(idx, opaque)]
    return (w, h, bpp, assets_ico.dib_paletted(w, h, bpp, palette, idx,
                                                opaque))


def make_icon():
    renders = {}
    for size in ICON_SIZES:
        renders[size] = render_icon(size)
        save_png(renders[size],
                 out("icon/hicolor/%dx%d/tunvelo.png" % (size, size)))
    entries = []
    for size in (32, 16):
        rgba = renders[size]
        entries.append(ico_paletted(rgba, 4))
        entries.append(ico_paletted(rgba, 8))
        entries.append((size, size, 32,
                        assets_ico.dib_bgra(size, size,
                                            list(rgba.getdata()))))
    assets_ico.write_ico(out("icon/tunvelo.ico"), entries)


# Every picture at 1x and, for screens with two device pixels per logical
# pixel, at 2x under Qt's "@2x" name.
SCALES = (1, 2)


def main():
    for scale in SCALES:
        make_bevels(scale)
    check_bevels()
    for scale in SCALES:
        make_gradient(scale)
        make_smiley(scale)
        make_flag(scale)
        make_portrait(scale)
    make_icon()
    for scale in SCALES:
        make_banner(scale)


if __name__ == "__main__":
    main()
