"""Backgrounds, panels and empty-state illustrations."""
import random

from common import *


def cube(x, y, s, top, left, right, opacity=1.0):
    """An isometric cube with its top corner at (x, y) and edge length s."""
    h = s * 0.5
    return (f'<g opacity="{opacity}">'
            f'<path d="M{x} {y} L{x + s} {y + h} L{x} {y + 2 * h} L{x - s} {y + h} Z" fill="{top}"/>'
            f'<path d="M{x - s} {y + h} L{x} {y + 2 * h} V{y + 2 * h + s} L{x - s} {y + h + s} Z" fill="{left}"/>'
            f'<path d="M{x + s} {y + h} L{x} {y + 2 * h} V{y + 2 * h + s} L{x + s} {y + h + s} Z" fill="{right}"/></g>')


def dots(x0, y0, cols, rows, gap, colour, opacity):
    return "".join(f'<circle cx="{x0 + c * gap}" cy="{y0 + r * gap}" r="1.2" fill="{colour}" fill-opacity="{opacity}"/>'
                   for r in range(rows) for c in range(cols))


# ---- login window backgrounds (400 x 510, corners of 20) --------------------
def login_back(top, bottom, glow, cube_colours, cube_opacity, dot_colour):
    t, l, r = cube_colours
    return (f'<defs>{linear("bg", [(0, top), (1, bottom)], 0, 0, 0.6, 1)}'
            f'{radial("glow", [(0, glow, 0.55), (1, glow, 0)])}'
            '<clipPath id="clip"><rect width="400" height="510" rx="20"/></clipPath></defs>'
            '<g clip-path="url(#clip)">'
            '<rect width="400" height="510" fill="url(#bg)"/>'
            '<circle cx="330" cy="60" r="170" fill="url(#glow)"/>'
            '<circle cx="40" cy="470" r="150" fill="url(#glow)"/>'
            + cube(392, 286, 34, t, l, r, cube_opacity) + cube(378, 360, 16, t, l, r, cube_opacity * 0.8)
            + cube(46, 118, 22, t, l, r, cube_opacity * 0.7) + cube(372, 150, 12, t, l, r, cube_opacity * 0.6)
            + dots(24, 24, 6, 4, 12, dot_colour, 0.35) + dots(310, 430, 6, 4, 12, dot_colour, 0.25)
            + '<path d="M-20 400 C100 360 220 470 420 380" fill="none" stroke="#FFFFFF" stroke-opacity="0.08" stroke-width="40"/>'
            '</g>')


picture("login_widget_back_normal", 400, 510,
        login_back("#3A86F5", "#1B3F9E", "#6CC6FF", ("#8FD0FF", "#4C93F0", "#2F6BD6"), 0.55, "#FFFFFF"))
picture("login_widget_back_dark", 400, 510,
        login_back("#2A303B", "#12161D", "#3E8EF7", ("#4A5566", "#323A47", "#262D38"), 0.8, "#6C7A94"))
picture("login_widget_back_fresh", 400, 510,
        login_back("#E4F8F1", "#E2EDFF", "#FFFFFF", ("#FFFFFF", "#CDEFE6", "#B8D6F7"), 0.9, "#7FB8C8"))

# ---- main window panels ----------------------------------------------------------
picture("main_menu_back", 202, 800,
        f'<defs>{linear("m", [(0, "#3478EE"), (0.55, "#2456C8"), (1, "#1C3F9E")])}'
        f'{radial("mg", [(0, "#7CCBFF", 0.5), (1, "#7CCBFF", 0)])}</defs>'
        '<rect width="202" height="800" fill="url(#m)"/><circle cx="30" cy="40" r="140" fill="url(#mg)"/>'
        + cube(150, 640, 30, "#8FD0FF", "#4C93F0", "#2F6BD6", 0.35) + cube(60, 700, 18, "#8FD0FF", "#4C93F0", "#2F6BD6", 0.25)
        + dots(20, 560, 5, 3, 12, "#FFFFFF", 0.18))
picture("main_menu_back_fresh", 210, 800,
        f'<defs>{linear("f", [(0, "#FFFFFF", 0.72), (1, "#FFFFFF", 0.45)])}</defs>'
        '<rect width="210" height="800" fill="url(#f)"/>'
        + cube(160, 650, 26, "#FFFFFF", "#D6F2EA", "#C4DDF8", 0.8) + dots(24, 580, 5, 3, 12, "#7FB8C8", 0.3))
picture("list_item_selected_fresh", 180, 44,
        f'<defs>{linear("s", [(0, "#FFFFFF", 1), (1, "#FFFFFF", 0.9)], 0, 0, 1, 0)}</defs>'
        '<path d="M22 0 H180 V44 H22 A22 22 0 0 1 22 0 Z" fill="url(#s)"/>'
        f'<rect x="14" y="15" width="3" height="14" rx="1.5" fill="{ACCENT}"/>')

random.seed(7)
blobs = "".join(
    f'<circle cx="{random.randint(0, 1350)}" cy="{random.randint(0, 800)}" r="{random.randint(120, 320)}" '
    f'fill="url(#{random.choice(["ba", "bb", "bc"])})"/>' for _ in range(9))
picture("big_background_fresh", 1350, 800,
        f'<defs>{linear("bf", [(0, "#E6F8F2"), (0.5, "#EEF6FB"), (1, "#E5EEFF")], 0, 0, 1, 1)}'
        f'{radial("ba", [(0, "#C9F1E4", 0.7), (1, "#C9F1E4", 0)])}'
        f'{radial("bb", [(0, "#D3E5FF", 0.7), (1, "#D3E5FF", 0)])}'
        f'{radial("bc", [(0, "#FFFFFF", 0.8), (1, "#FFFFFF", 0)])}</defs>'
        f'<rect width="1350" height="800" fill="url(#bf)"/>{blobs}'
        + cube(1240, 620, 40, "#FFFFFF", "#D6F2EA", "#C4DDF8", 0.7) + cube(1300, 700, 20, "#FFFFFF", "#D6F2EA", "#C4DDF8", 0.6)
        + dots(1180, 60, 10, 5, 14, "#7FB8C8", 0.25))

for suffix, a, b, bubbles in (("", "#3E8EF7", "#5CC0FF", "#FFFFFF"), ("_fresh", "#D2F4EA", "#D9E9FF", "#FFFFFF")):
    picture(f"dialog_title_background{suffix}", 380, 66,
            f'<defs>{linear("t", [(0, a), (1, b)], 0, 0, 1, 0.4)}</defs><rect width="380" height="66" fill="url(#t)"/>'
            f'<circle cx="340" cy="4" r="40" fill="{bubbles}" fill-opacity="0.14"/>'
            f'<circle cx="292" cy="60" r="22" fill="{bubbles}" fill-opacity="0.1"/>'
            f'<circle cx="20" cy="62" r="30" fill="{bubbles}" fill-opacity="0.08"/>')

picture("factory_movie_mask", 852, 118,
        f'<defs>{linear("k", [(0, "#000000", 0.7), (1, "#000000", 0)])}</defs><rect width="852" height="118" fill="url(#k)"/>')


# ---- empty states ------------------------------------------------------------------
def empty_box(dark):
    base, side, front, line, spark = (("#2C3340", "#343D4D", "#3B4658", "#56637A", "#3E8EF7") if dark else
                                      ("#E8F0FC", "#CFE0FA", "#DCE8FB", "#A9C5F2", "#3E8EF7"))
    return (f'<ellipse cx="120" cy="150" rx="86" ry="12" fill="{base}"/>'
            f'<path d="M60 78 L120 100 L180 78 L180 132 L120 154 L60 132 Z" fill="{front}"/>'
            f'<path d="M60 78 L120 100 V154 L60 132 Z" fill="{side}"/>'
            f'<path d="M60 78 L120 56 L180 78 L120 100 Z" fill="{base}" stroke="{line}" stroke-width="1.5"/>'
            f'<path d="M60 78 L38 96 L98 118 L120 100 M180 78 L202 96 L142 118 L120 100" fill="{front}" '
            f'stroke="{line}" stroke-width="1.5" stroke-linejoin="round"/>'
            f'<path d="M96 40 L100 50 M120 30 V44 M144 40 L140 50" stroke="{spark}" stroke-width="2.2" '
            'stroke-linecap="round"/>'
            f'<circle cx="196" cy="40" r="4" fill="none" stroke="{line}" stroke-width="1.5"/>'
            f'<circle cx="46" cy="54" r="3" fill="{line}"/>')


def empty_search(dark):
    paper, line, lens, glass, base = (("#343D4D", "#56637A", "#3E8EF7", "#2C3340", "#2C3340") if dark else
                                      ("#FFFFFF", "#C9D8F0", "#3E8EF7", "#EAF2FE", "#E8F0FC"))
    return (f'<ellipse cx="100" cy="134" rx="70" ry="9" fill="{base}"/>'
            f'<rect x="52" y="22" width="76" height="100" rx="8" fill="{paper}" stroke="{line}" stroke-width="2"/>'
            f'<path d="M66 44 H114 M66 58 H104 M66 72 H96" stroke="{line}" stroke-width="3" stroke-linecap="round"/>'
            f'<circle cx="122" cy="88" r="22" fill="{glass}" fill-opacity="0.85" stroke="{lens}" stroke-width="5"/>'
            f'<path d="M138 104 L154 120" stroke="{lens}" stroke-width="7" stroke-linecap="round"/>'
            f'<path d="M112 80 A12 12 0 0 1 124 74" fill="none" stroke="#FFFFFF" stroke-width="3" stroke-linecap="round" '
            'stroke-opacity="0.8"/>')


for suffix, dark in (("", False), ("_dark", True)):
    picture(f"no_task_background{suffix}", 240, 170, empty_box(dark))
    picture(f"search_no_task_background{suffix}", 200, 150, empty_search(dark))


# ---- model conversion drop area ---------------------------------------------------
def model_file(colour, fill, badge):
    return (f'<ellipse cx="66.5" cy="138" rx="46" ry="7" fill="{fill}"/>'
            f'<path d="M22 12 A8 8 0 0 1 30 4 H84 L112 32 V118 A8 8 0 0 1 104 126 H30 A8 8 0 0 1 22 118 Z" '
            f'fill="#FFFFFF" stroke="{colour}" stroke-width="2.5"/>'
            f'<path d="M84 4 V24 A8 8 0 0 0 92 32 H112" fill="{fill}" stroke="{colour}" stroke-width="2.5" '
            'stroke-linejoin="round"/>'
            f'<rect x="36" y="58" width="48" height="22" rx="5" fill="{colour}"/>'
            + text(60, 74, "MAX", 13, WHITE, "bold", extra='letter-spacing="1"')
            + f'<path d="M36 94 H96 M36 106 H80" stroke="{fill}" stroke-width="4" stroke-linecap="round"/>' + badge)


picture("model_convert_drag_null", 133, 146, model_file("#A9C5F2", "#E3EDFC",
        f'<circle cx="106" cy="112" r="17" fill="{ACCENT}"/>' + stroke('<path d="M106 104 V120 M98 112 H114"/>', WHITE, 3)))
picture("model_convert_drag_ok", 133, 146, model_file(ACCENT, "#D6E6FD",
        f'<circle cx="106" cy="112" r="17" fill="{GREEN}"/>' + stroke('<path d="M98.5 112.5 L103.5 117.5 L113.5 107"/>', WHITE, 3)))

picture("toolbox_open_status", 120, 120,
        '<g transform="rotate(-18 60 60)" fill="none" stroke="#3CB878" stroke-opacity="0.85">'
        '<circle cx="60" cy="60" r="54" stroke-width="4"/><circle cx="60" cy="60" r="45" stroke-width="1.5"/>'
        '<path d="M14 60 H24 M96 60 H106" stroke-width="2"/>'
        + text(60, 69, "已开启", 24, "#3CB878", "bold", extra='fill-opacity="0.9" stroke="none" letter-spacing="2"')
        + text(60, 90, "ENABLED", 9, "#3CB878", "bold", extra='stroke="none" letter-spacing="2"')
        + text(60, 40, "★ ★ ★", 9, "#3CB878", "normal", extra='stroke="none"') + '</g>')

BUBBLE = ("M14 4 H270 A10 10 0 0 1 280 14 V50 L293 60 L280 70 V106 A10 10 0 0 1 270 116 H14 "
          "A10 10 0 0 1 4 106 V14 A10 10 0 0 1 14 4 Z")
for suffix, fill, edge in (("", WHITE, "#E4EAF2"), ("_dark", DARK_BUBBLE, DARK_LINE)):
    picture(f"plugin_install_error_background{suffix}", 300, 120,
            '<defs><filter id="s" x="-10%" y="-20%" width="120%" height="140%"><feGaussianBlur stdDeviation="2.5"/>'
            '</filter></defs>'
            f'<path d="{BUBBLE}" fill="#1B2A44" fill-opacity="0.22" transform="translate(0,2)" filter="url(#s)"/>'
            f'<path d="{BUBBLE}" fill="{fill}" stroke="{edge}"/>')
