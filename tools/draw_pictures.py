#!/usr/bin/env python3
"""Draws the pictures of the box title strips and the box menus into the UI resources (a development tool; the
PNG files it writes are the product's resources and are committed).

    python3 tools/draw_pictures.py [--out resources/ui/themes/default/desktop] [--preview preview.png]

Every picture is a small set of lines, rings and filled shapes on a design grid (24 units for a title button,
16 for a menu picture), rasterised here with 4 x 4 samples a pixel at 100 % into <out>/<name>.png and at 250 %
into <out>/dpi@250/<name>.png. Strokes one unit wide lie on whole pixels at 100 %, so the small pictures stay
crisp. Title buttons are white line icons in a strip of three frames (normal, hover, pressed) with a faint
shadow, as the title strip draws them over the box's own colour; menu pictures are one coloured frame that reads
on light and dark menus. Only the standard library is used (PNG through zlib), so the output is the same on
every machine.
"""
import argparse
import math
import os
import struct
import zlib

SAMPLES = 4  # per axis and pixel

# ---------------------------------------------------------------------------------------------------------------
# Shapes: each is (test(u, v) -> bool in design units, bounding box (x0, y0, x1, y1) in design units).


def seg(x1, y1, x2, y2, w=1.0, cap="butt"):
    """A straight stroke; cap "butt" ends at the points, "square" goes w/2 beyond them, "round" adds half discs."""
    dx, dy = x2 - x1, y2 - y1
    length = math.hypot(dx, dy)
    ux, uy = dx / length, dy / length
    h = w / 2.0
    ext = h if cap == "square" else 0.0
    lo, hi = -ext, length + ext

    def test(u, v):
        px, py = u - x1, v - y1
        t = px * ux + py * uy
        d = abs(-px * uy + py * ux)
        if lo <= t <= hi:
            return d <= h
        if cap == "round":
            if t < 0:
                return px * px + py * py <= h * h
            qx, qy = u - x2, v - y2
            return qx * qx + qy * qy <= h * h
        return False

    m = h + 0.01
    return test, (min(x1, x2) - m, min(y1, y2) - m, max(x1, x2) + m, max(y1, y2) + m)


def polyline(points, w=1.0, cap="square", closed=False):
    """Strokes through the points; joints are filled by the caps of the pieces."""
    pts = list(points) + ([points[0]] if closed else [])
    return union(*[seg(a[0], a[1], b[0], b[1], w, cap) for a, b in zip(pts, pts[1:])])


def rect(x0, y0, x1, y1):
    """A filled axis-aligned rectangle."""
    return (lambda u, v: x0 <= u <= x1 and y0 <= v <= y1), (x0, y0, x1, y1)


def frame(x0, y0, x1, y1, w=1.0):
    """The outline of a rectangle whose stroke is centred on the given edges."""
    h = w / 2.0
    return diff(rect(x0 - h, y0 - h, x1 + h, y1 + h), rect(x0 + h, y0 + h, x1 - h, y1 - h))


def rrect(x0, y0, x1, y1, r):
    """A filled rectangle with round corners of radius r."""
    def test(u, v):
        if not (x0 <= u <= x1 and y0 <= v <= y1):
            return False
        cx = x0 + r if u < x0 + r else (x1 - r if u > x1 - r else u)
        cy = y0 + r if v < y0 + r else (y1 - r if v > y1 - r else v)
        return (u - cx) ** 2 + (v - cy) ** 2 <= r * r
    return test, (x0, y0, x1, y1)


def rframe(x0, y0, x1, y1, r, w=1.0):
    """The outline of a rounded rectangle, stroke centred on the edges."""
    h = w / 2.0
    return diff(rrect(x0 - h, y0 - h, x1 + h, y1 + h, r + h), rrect(x0 + h, y0 + h, x1 - h, y1 - h, max(r - h, 0)))


def disc(cx, cy, r):
    return (lambda u, v: (u - cx) ** 2 + (v - cy) ** 2 <= r * r), (cx - r, cy - r, cx + r, cy + r)


def arc(cx, cy, r, a0, a1, w=1.0, cap="round"):
    """A ring piece from angle a0 to a1 (degrees, clockwise on screen from the right; a1 > a0)."""
    h = w / 2.0

    def inside_angle(u, v):
        a = math.degrees(math.atan2(v - cy, u - cx)) % 360.0
        while a < a0:
            a += 360.0
        return a <= a1

    def test(u, v):
        d = math.hypot(u - cx, v - cy)
        return r - h <= d <= r + h and inside_angle(u, v)

    shape = (test, (cx - r - h, cy - r - h, cx + r + h, cy + r + h))
    if cap != "round":
        return shape
    ends = [disc(cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a)), h) for a in (a0, a1)]
    return union(shape, *ends)


def ring(cx, cy, r, w=1.0):
    h = w / 2.0
    return diff(disc(cx, cy, r + h), disc(cx, cy, r - h))


def poly(points):
    """A filled polygon (even-odd rule)."""
    n = len(points)

    def test(u, v):
        inside = False
        j = n - 1
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > v) != (yj > v) and u < (xj - xi) * (v - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return inside

    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return test, (min(xs), min(ys), max(xs), max(ys))


def union(*shapes):
    tests = [s[0] for s in shapes]
    box = (min(s[1][0] for s in shapes), min(s[1][1] for s in shapes),
           max(s[1][2] for s in shapes), max(s[1][3] for s in shapes))

    def test(u, v):
        for t in tests:
            if t(u, v):
                return True
        return False
    return test, box


def diff(a, b):
    """What a covers and b does not."""
    ta, tb = a[0], b[0]
    return (lambda u, v: ta(u, v) and not tb(u, v)), a[1]


def rotated(shape, quarter_turns, cx, cy):
    """The shape turned clockwise on screen by 90 degrees per quarter turn about (cx, cy)."""
    t, (x0, y0, x1, y1) = shape
    q = quarter_turns % 4

    def back(u, v):
        # The inverse turn of the sample point.
        x, y = u - cx, v - cy
        for _ in range(q):
            x, y = y, -x
        return x + cx, y + cy

    def test(u, v):
        return t(*back(u, v))

    corners = [(x0, y0), (x1, y0), (x0, y1), (x1, y1)]
    turned = []
    for x, y in corners:
        x, y = x - cx, y - cy
        for _ in range(q):
            x, y = -y, x
        turned.append((x + cx, y + cy))
    return test, (min(p[0] for p in turned), min(p[1] for p in turned),
                  max(p[0] for p in turned), max(p[1] for p in turned))


# ---------------------------------------------------------------------------------------------------------------
# Rasterising and PNG


def coverage(shape, size, scale, dx=0.0, dy=0.0):
    """The shape's coverage (0..1) of each pixel of a size x size picture at `scale`, moved by (dx, dy) units."""
    test, (bx0, by0, bx1, by1) = shape
    cov = [0.0] * (size * size)
    px0 = max(0, int(math.floor((bx0 + dx) * scale)))
    py0 = max(0, int(math.floor((by0 + dy) * scale)))
    px1 = min(size, int(math.ceil((bx1 + dx) * scale)) + 1)
    py1 = min(size, int(math.ceil((by1 + dy) * scale)) + 1)
    offsets = [(i + 0.5) / SAMPLES for i in range(SAMPLES)]
    full = SAMPLES * SAMPLES
    for py in range(py0, py1):
        vs = [(py + o) / scale - dy for o in offsets]
        for px in range(px0, px1):
            us = [(px + o) / scale - dx for o in offsets]
            hits = 0
            for v in vs:
                for u in us:
                    if test(u, v):
                        hits += 1
            if hits:
                cov[py * size + px] = hits / full
    return cov


class canvas:
    """Premultiplied RGBA floats; layers are put over what is there."""

    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]

    def over(self, cov, size, x_offset, rgb, alpha):
        r, g, b = (c / 255.0 for c in rgb)
        for y in range(size):
            for x in range(size):
                a = cov[y * size + x] * alpha
                if a <= 0:
                    continue
                p = self.px[y * self.w + x + x_offset]
                k = 1.0 - a
                p[0] = r * a + p[0] * k
                p[1] = g * a + p[1] * k
                p[2] = b * a + p[2] * k
                p[3] = a + p[3] * k

    def png(self):
        rows = []
        for y in range(self.h):
            row = bytearray([0])
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                if a <= 0.0:
                    row += b"\0\0\0\0"
                    continue
                row += bytes([round(min(1.0, r / a) * 255), round(min(1.0, g / a) * 255),
                              round(min(1.0, b / a) * 255), round(min(1.0, a) * 255)])
            rows.append(bytes(row))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        header = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
                + chunk(b"IEND", b""))


# ---------------------------------------------------------------------------------------------------------------
# Title buttons: 24 units, white lines, three frames

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
# Glyph and shadow alpha per frame, and how far the glyph sinks in when pressed (units).
TITLE_FRAMES = [(0.80, 0.30, 0.0), (1.0, 0.40, 0.0), (1.0, 0.40, 1.0)]
SHADOW_DROP = 1.0


def chevron(points):
    return polyline(points, 1.2, "round")


def padlock(open_shackle):
    body = frame(7.5, 11.5, 16.5, 17.5)
    keyhole = rect(11, 13, 13, 16)
    if open_shackle:
        shackle = union(seg(9.5, 11, 9.5, 6.5), arc(12, 6.5, 2.5, 180, 360, 1.0, "butt"), seg(14.5, 6.5, 14.5, 8.5))
    else:
        shackle = union(seg(9.5, 11, 9.5, 8.5), arc(12, 8.5, 2.5, 180, 360, 1.0, "butt"), seg(14.5, 8.5, 14.5, 11))
    return union(body, keyhole, shackle)


def pin():
    return union(seg(9, 6.5, 14, 6.5, 1.0, "square"), seg(9.5, 6.5, 9.5, 12), seg(13.5, 6.5, 13.5, 12),
                 seg(7, 12.5, 16, 12.5, 1.0, "square"), seg(11.5, 13, 11.5, 18.5))


TITLE = {
    "menu.png": union(seg(7, 8.5, 17, 8.5), seg(7, 12.5, 17, 12.5), seg(7, 16.5, 17, 16.5)),
    "close2.png": union(seg(7.4, 7.4, 16.6, 16.6, 1.15, "round"), seg(16.6, 7.4, 7.4, 16.6, 1.15, "round")),
    "lock.png": padlock(False),
    "unlock.png": padlock(True),
    # Roll-up: the arrow points where the box goes.
    "expand.png": chevron([(7, 9.5), (12, 14.5), (17, 9.5)]),
    "unexpand.png": chevron([(7, 14.5), (12, 9.5), (17, 14.5)]),
    "expand2.png": chevron([(9.5, 7), (14.5, 12), (9.5, 17)]),
    "unexpand2.png": chevron([(14.5, 7), (9.5, 12), (14.5, 17)]),
    # Keep a box open that opened because the mouse rests on it.
    "vexpand.png": pin(),
    "vexpand2.png": rotated(pin(), 3, 12, 12),
    # View switch: the view the button switches to.
    "icon.png": union(frame(7.5, 7.5, 10.5, 10.5), frame(13.5, 7.5, 16.5, 10.5), frame(7.5, 13.5, 10.5, 16.5),
                      frame(13.5, 13.5, 16.5, 16.5)),
    "list.png": union(*[union(seg(7, y, 9, y), seg(11, y, 17, y)) for y in (8.5, 12.5, 16.5)]),
}


def title_button(shape, scale):
    size = round(24 * scale)
    out = canvas(size * 3, size)
    cache = {}

    def cov(drop):
        if drop not in cache:
            cache[drop] = coverage(shape, size, scale, 0.0, drop)
        return cache[drop]

    for index, (glyph_alpha, shadow_alpha, sink) in enumerate(TITLE_FRAMES):
        out.over(cov(sink + SHADOW_DROP), size, index * size, BLACK, shadow_alpha)
        out.over(cov(sink), size, index * size, WHITE, glyph_alpha)
    return out


# ---------------------------------------------------------------------------------------------------------------
# Menu pictures: 16 units, one frame, coloured

BLUE = (61, 124, 201)
TINT = 0.16  # the light fill inside outlines
GREEN = (46, 158, 87)
RED = (214, 69, 65)
ORANGE = (242, 154, 46)
BADGE = (11.5, 11.5, 4.0)


def box_outline():
    return union(frame(1.5, 2.5, 13.5, 13.5), seg(2, 5.5, 13, 5.5))


def box_fill():
    return rect(2, 6, 13, 13)


def folder_outline():
    return polyline([(1.5, 13.5), (1.5, 3.5), (5.5, 3.5), (7.5, 5.5), (14.5, 5.5), (14.5, 13.5)], closed=True)


def folder_fill():
    return union(rect(2, 4, 5.5, 13), poly([(5.5, 4), (7.3, 6), (14, 6), (14, 13), (5.5, 13)]))


def tabbed_outline(x=0.0, y=0.0, w=12.0, h=9.0):
    return union(frame(1.5 + x, 4.5 + y, 1.5 + x + w, 4.5 + y + h), frame(1.5 + x, 1.5 + y, 5.5 + x, 4.5 + y),
                 seg(6.5 + x, 2.5 + y, 10.5 + x, 2.5 + y, 1.0, "square"), seg(10.5 + x, 2.5 + y, 10.5 + x, 4 + y))


def badge_gap():
    cx, cy, r = BADGE
    return disc(cx, cy, r + 1.2)


def badge(symbol, colour):
    """A filled round badge at the lower right with a white symbol: layers to put over a picture."""
    cx, cy, r = BADGE
    marks = {
        "plus": union(seg(9, 11.5, 14, 11.5), seg(11.5, 9, 11.5, 14)),
        "minus": seg(9, 11.5, 14, 11.5),
        "cross": union(seg(9.9, 9.9, 13.1, 13.1, 1.2, "round"), seg(13.1, 9.9, 9.9, 13.1, 1.2, "round")),
    }
    return [(disc(cx, cy, r), colour, 1.0), (marks[symbol], WHITE, 1.0)]


def with_badge(outline, fill, symbol, colour):
    gap = badge_gap()
    layers = [(diff(fill, gap), BLUE, TINT), (diff(outline, gap), BLUE, 1.0)]
    return layers + badge(symbol, colour)


def tray(arrow):
    layers = [(polyline([(1.5, 8.5), (1.5, 13.5), (13.5, 13.5), (13.5, 8.5)]), BLUE, 1.0)]
    return layers + [(arrow, GREEN, 1.0)]


def gear():
    teeth = []
    for k in range(8):
        a = math.radians(k * 45 + 22.5)
        ux, uy = math.cos(a), math.sin(a)
        nx, ny = -uy, ux
        c = (7.5 + ux * 5.6, 7.5 + uy * 5.6)
        hw, hl = 1.25, 1.6
        teeth.append(poly([(c[0] + nx * hw + ux * hl, c[1] + ny * hw + uy * hl),
                           (c[0] - nx * hw + ux * hl, c[1] - ny * hw + uy * hl),
                           (c[0] - nx * hw - ux * hl, c[1] - ny * hw - uy * hl),
                           (c[0] + nx * hw - ux * hl, c[1] + ny * hw - uy * hl)]))
    return diff(union(disc(7.5, 7.5, 5.0), *teeth), disc(7.5, 7.5, 2.2))


def pencil():
    d = (1 / math.sqrt(2), -1 / math.sqrt(2))  # along the pencil, towards its end
    n = (1 / math.sqrt(2), 1 / math.sqrt(2))
    a, b, hw = (5.0, 11.0), (12.6, 3.4), 1.6
    body = poly([(a[0] + n[0] * hw, a[1] + n[1] * hw), (b[0] + n[0] * hw, b[1] + n[1] * hw),
                 (b[0] - n[0] * hw, b[1] - n[1] * hw), (a[0] - n[0] * hw, a[1] - n[1] * hw)])
    band = (b[0] - d[0] * 2.2, b[1] - d[1] * 2.2)
    gap = seg(band[0] - n[0] * 3, band[1] - n[1] * 3, band[0] + n[0] * 3, band[1] + n[1] * 3, 0.8)
    tip = poly([(a[0] + n[0] * hw, a[1] + n[1] * hw), (a[0] - n[0] * hw, a[1] - n[1] * hw),
                (a[0] - d[0] * 3.2, a[1] - d[1] * 3.2)])
    return [(diff(body, gap), BLUE, 1.0), (tip, BLUE, 0.55), (seg(9, 14.5, 15, 14.5), ORANGE, 1.0)]


def tiles(filled_last):
    boxes = [(2, 2), (9, 2), (2, 9), (9, 9)]
    layers = [(frame(x + 0.5, y + 0.5, x + 4.5, y + 4.5), BLUE, 1.0) for x, y in boxes[:3]]
    x, y = boxes[3]
    layers.append((rect(x, y, x + 5, y + 5) if filled_last else frame(x + 0.5, y + 0.5, x + 4.5, y + 4.5),
                   ORANGE, 1.0))
    return layers


MENU = {
    "add_box.png": with_badge(box_outline(), box_fill(), "plus", GREEN),
    "folder.png": [(folder_fill(), BLUE, TINT), (folder_outline(), BLUE, 1.0)],
    "recent.png": [(disc(7.5, 7.5, 6.0), BLUE, TINT), (ring(7.5, 7.5, 6.0), BLUE, 1.0),
                   (union(seg(7.5, 3.5, 7.5, 8, 1.0, "square"), seg(7.5, 7.5, 10.5, 7.5, 1.0, "square")), ORANGE, 1.0)],
    "backup.png": [(rect(3, 7, 13, 13), BLUE, TINT), (frame(2.5, 6.5, 13.5, 13.5), BLUE, 1.0),
                   (frame(1.5, 3.5, 14.5, 6.5), BLUE, 1.0), (seg(6, 9.5, 10, 9.5), ORANGE, 1.0)],
    "export.png": tray(union(seg(7.5, 2.5, 7.5, 10.5), polyline([(4.5, 5.5), (7.5, 2.5), (10.5, 5.5)], 1.0, "round"))),
    "import.png": tray(union(seg(7.5, 1.5, 7.5, 9.5), polyline([(4.5, 6.5), (7.5, 9.5), (10.5, 6.5)], 1.0, "round"))),
    "arrange_box.png": tiles(True),
    "setting.png": [(gear(), BLUE, 1.0)],
    "feedback.png": [(rrect(2, 3, 14, 11, 1.5), BLUE, TINT),
                     (union(rframe(1.5, 2.5, 14.5, 11.5, 2.0), poly([(3.8, 11.4), (3.8, 14.6), (7.4, 11.4)])), BLUE, 1.0),
                     (union(rect(4, 6, 6, 8), rect(7, 6, 9, 8), rect(10, 6, 12, 8)), ORANGE, 1.0)],
    "exit.png": [(union(arc(7.5, 8.5, 5.2, 300, 600, 1.25), seg(7.5, 2, 7.5, 8, 1.25, "round")), RED, 1.0)],
    "logo.png": [(rrect(1, 1, 15, 15, 3.2), BLUE, 1.0),
                 (union(rect(4, 4, 7, 7), rect(4, 9, 7, 12), rect(9, 9, 12, 12)), WHITE, 0.95),
                 (rect(9, 4, 12, 7), ORANGE, 1.0)],
    "add_map_box.png": with_badge(folder_outline(), folder_fill(), "plus", GREEN),
    "disband_map_box.png": with_badge(folder_outline(), folder_fill(), "minus", RED),
    "disband_box.png": with_badge(box_outline(), box_fill(), "minus", RED),
    "disband_folder.png": with_badge(folder_outline(), folder_fill(), "cross", RED),
    "disband_multi.png": with_badge(tabbed_outline(), rect(2, 5, 13, 13), "minus", RED),
    "detach.png": [(rect(2, 5, 10, 13), BLUE, TINT), (tabbed_outline(0, 0, 9, 9), BLUE, 1.0),
                   (union(seg(8.5, 8.5, 14, 3, 1.0, "round"), polyline([(10, 2.5), (14.5, 2.5), (14.5, 7)], 1.0, "round")),
                    GREEN, 1.0)],
    "detach_all.png": [(frame(1.5, 5.5, 7.5, 13.5), BLUE, 1.0), (frame(1.5, 3.5, 4.5, 5.5), BLUE, 1.0),
                       (frame(9.5, 5.5, 14.5, 13.5), BLUE, 1.0), (frame(9.5, 3.5, 12.5, 5.5), BLUE, 1.0),
                       (seg(8.5, 1, 8.5, 15, 1.0), ORANGE, 0.9)],
    "rename.png": pencil(),
}


def menu_picture(layers, scale):
    size = round(16 * scale)
    out = canvas(size, size)
    for shape, colour, alpha in layers:
        out.over(coverage(shape, size, scale), size, 0, colour, alpha)
    return out


# ---------------------------------------------------------------------------------------------------------------

SCALES = {"": 1.0, "dpi@250": 2.5}


def draw_all():
    """{relative path: canvas} of every picture at every scale."""
    out = {}
    for folder, scale in SCALES.items():
        for name, shape in TITLE.items():
            out[os.path.join(folder, name)] = title_button(shape, scale)
        for name, layers in MENU.items():
            out[os.path.join(folder, name)] = menu_picture(layers, scale)
    return out


def preview(pictures, path, zoom=4):
    """A sheet of every 100 % picture, enlarged `zoom` times, on a dark and on a light band (for looking only)."""
    items = [(k, v) for k, v in sorted(pictures.items()) if not os.path.dirname(k)]
    width = max(c.w for _, c in items) * zoom + 8
    height = sum(c.h * zoom + 4 for _, c in items) + 4
    sheet = canvas(width * 2, height)
    for i, band in enumerate(((38, 52, 70), (240, 240, 240))):
        for y in range(height):
            for x in range(width):
                sheet.px[y * sheet.w + x + i * width] = [c / 255.0 for c in band] + [1.0]
    y = 4
    for _, c in items:
        for i in range(2):
            for py in range(c.h * zoom):
                for px in range(c.w * zoom):
                    r, g, b, a = c.px[(py // zoom) * c.w + px // zoom]
                    if a <= 0:
                        continue
                    d = sheet.px[(y + py) * sheet.w + 4 + px + i * width]
                    k = 1.0 - a
                    sheet.px[(y + py) * sheet.w + 4 + px + i * width] = [r + d[0] * k, g + d[1] * k, b + d[2] * k, 1.0]
        y += c.h * zoom + 4
    with open(path, "wb") as f:
        f.write(sheet.png())


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "resources", "ui", "themes", "default", "desktop"))
    parser.add_argument("--preview", help="also write an enlarged sheet of the 100 %% pictures to this file")
    args = parser.parse_args()
    pictures = draw_all()
    for rel, c in sorted(pictures.items()):
        path = os.path.join(args.out, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(c.png())
    if args.preview:
        preview(pictures, args.preview)
    print("%d pictures in %s" % (len(pictures), os.path.normpath(args.out)))


if __name__ == "__main__":
    main()
