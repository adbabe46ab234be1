"""The lucky-draw pictures and the official account's QR picture."""
import math
import shutil
import subprocess

from common import *

GOLD_A, GOLD_B = "#FFF1B8", "#FFC94D"
PRIZES = [("96线程", "5折渲染券"), ("240线程", "5折渲染券"), ("谢谢", "惠顾"), ("充200送40", "充值券"),
          ("充500送150", "充值券"), ("R币", "1个"), ("R币", "5个"), ("R币", "888个"), ("48线程1小时", "免费渲染券")]
SECTOR_FILLS = ["#FFF7E3", "#FFDCA6", "#FFEBC9"]


def polar(cx, cy, r, degrees):
    a = math.radians(degrees)
    return cx + r * math.sin(a), cy - r * math.cos(a)


# Thin triangular rays from (cx, cy), one every `step` degrees, each `half`
# degrees either side of its direction.
def sunburst(cx, cy, r, half, step, colour, opacity):
    rays = []
    for a in range(0, 360, step):
        x1, y1 = polar(cx, cy, r, a - half)
        x2, y2 = polar(cx, cy, r, a + half)
        rays.append(f'<path d="M{cx} {cy} L{x1:.0f} {y1:.0f} L{x2:.0f} {y2:.0f} Z" fill="{colour}" '
                    f'fill-opacity="{opacity}"/>')
    return "".join(rays)


def wheel():
    c, r = 175, 172
    parts = [f'<defs>{radial("wg", [(0.7, "#FFFFFF", 0), (1, "#B8452E", 0.18)])}</defs>']
    for k, (first, second) in enumerate(PRIZES):
        x1, y1 = polar(c, c, r, -20)
        x2, y2 = polar(c, c, r, 20)
        icon = ('<circle cx="175" cy="88" r="9" fill="#FFB02E"/>' + text(175, 92.5, "R", 11, WHITE, "bold")
                if first == "R币" else
                '<path d="M166 82 H184 V94 H166 Z" fill="#FF7A59"/><path d="M175 82 V94" stroke="#FFE3A3" stroke-width="2"/>'
                if k != 2 else '<circle cx="175" cy="88" r="8" fill="none" stroke="#E0A867" stroke-width="2"/>'
                '<path d="M171.5 86 H171.6 M178.4 86 H178.5 M171 90.5 C173 92.5 177 92.5 179 90.5" stroke="#E0A867" '
                'stroke-width="1.8" stroke-linecap="round" fill="none"/>')
        parts.append(f'<g transform="rotate({40 * k} {c} {c})">'
                     f'<path d="M{c} {c} L{x1:.2f} {y1:.2f} A{r} {r} 0 0 1 {x2:.2f} {y2:.2f} Z" '
                     f'fill="{SECTOR_FILLS[k % 3] if k < 8 else SECTOR_FILLS[1]}" stroke="#F3B867" stroke-width="1.5"/>'
                     + text(c, 38, first, 13, "#C2402F", "bold") + text(c, 56, second, 11.5, "#C2402F")
                     + icon + '</g>')
    parts.append(f'<circle cx="{c}" cy="{c}" r="{r}" fill="url(#wg)" stroke="#F3B867" stroke-width="3"/>')
    return "".join(parts)


picture("turntable", 350, 350, wheel())

bulbs = "".join(
    f'<circle cx="{polar(218, 218, 199, i * 15)[0]:.1f}" cy="{polar(218, 218, 199, i * 15)[1]:.1f}" r="6" '
    f'fill="{"#FFF6C8" if i % 2 else "#FFCB52"}" stroke="#FFFFFF" stroke-opacity="0.6"/>' for i in range(24))
picture("turntable_base", 436, 436,
        f'<defs>{linear("ring", [(0, "#FF7E5A"), (1, "#D7294E")], 0, 0, 1, 1)}'
        f'{radial("rg", [(0.85, "#000000", 0.25), (1, "#000000", 0)])}</defs>'
        '<circle cx="218" cy="218" r="217" fill="url(#rg)"/>'
        '<circle cx="218" cy="218" r="214" fill="url(#ring)" stroke="#FFD26B" stroke-width="4"/>'
        '<circle cx="218" cy="218" r="184" fill="#8C1C3C" stroke="#FFD26B" stroke-width="3"/>' + bulbs)

picture("luck_draw_do_button", 100, 100,
        f'<defs>{linear("d", [(0, "#FF8A4C"), (1, "#E53A3A")])}{linear("dg", [(0, GOLD_A), (1, GOLD_B)])}</defs>'
        '<path d="M50 3 L61 26 H39 Z" fill="url(#dg)" stroke="#C9432C" stroke-width="1.5" stroke-linejoin="round"/>'
        '<circle cx="50" cy="52" r="34" fill="url(#dg)"/>'
        '<circle cx="50" cy="52" r="29" fill="url(#d)"/>'
        '<path d="M27 44 A24 24 0 0 1 73 44" fill="none" stroke="#FFFFFF" stroke-opacity="0.35" stroke-width="3" '
        'stroke-linecap="round"/>'
        + text(50, 60, "抽奖", 20, "#FFF4C9", "bold", extra='letter-spacing="1"'))

random_stars = "".join(
    f'<path d="M{x} {y - s} L{x + s * 0.3} {y - s * 0.3} L{x + s} {y} L{x + s * 0.3} {y + s * 0.3} L{x} {y + s} '
    f'L{x - s * 0.3} {y + s * 0.3} L{x - s} {y} L{x - s * 0.3} {y - s * 0.3} Z" fill="#FFE7A0" fill-opacity="{o}"/>'
    for x, y, s, o in ((120, 80, 8, 0.8), (980, 120, 10, 0.7), (1040, 600, 7, 0.6), (60, 600, 9, 0.6),
                       (560, 50, 6, 0.7), (700, 640, 6, 0.5), (40, 300, 5, 0.6), (1060, 330, 6, 0.5)))
rays = sunburst(300, 400, 900, 4, 20, "#FFFFFF", 0.04)
picture("luck_draw_background", 1090, 694,
        f'<defs>{linear("lb", [(0, "#4A1FA8"), (0.6, "#7A2BC0"), (1, "#B8388F")], 0, 0, 1, 1)}'
        f'{radial("lg", [(0, "#FFB3E6", 0.45), (1, "#FFB3E6", 0)])}'
        '<clipPath id="lc"><rect width="1090" height="694" rx="16"/></clipPath></defs>'
        '<g clip-path="url(#lc)"><rect width="1090" height="694" fill="url(#lb)"/>'
        f'<circle cx="300" cy="400" r="330" fill="url(#lg)"/>{rays}{random_stars}'
        '<path d="M0 640 C200 600 400 700 620 650 C820 610 960 680 1090 640 V694 H0 Z" fill="#2E0F73" fill-opacity="0.35"/>'
        '</g>')

picture("luck_draw_title", 302, 69,
        f'<defs>{linear("tt", [(0, "#FFFBE0"), (0.5, "#FFE27A"), (1, "#FFB23F")])}</defs>'
        + text(151, 52, "幸运大抽奖", 46, "url(#tt)", "bold",
               extra='stroke="#A0262E" stroke-width="5" paint-order="stroke" stroke-linejoin="round" letter-spacing="4"')
        + '<path d="M12 20 L15 27 L22 30 L15 33 L12 40 L9 33 L2 30 L9 27 Z" fill="#FFE7A0"/>'
          '<path d="M290 12 L292 17 L297 19 L292 21 L290 26 L288 21 L283 19 L288 17 Z" fill="#FFE7A0"/>')
picture("luck_draw_desc_title", 278, 60,
        f'<defs>{linear("rb", [(0, "#FFD45E"), (1, "#FF9F3A")])}</defs>'
        '<path d="M10 18 H34 V46 H10 L20 32 Z M268 18 H244 V46 H268 L258 32 Z" fill="#E0762E"/>'
        '<path d="M30 10 H248 V42 H30 Z" fill="url(#rb)"/>'
        '<path d="M30 42 L36 50 V42 Z M248 42 L242 50 V42 Z" fill="#B5521F"/>'
        + text(139, 34, "活动规则", 20, "#8A2A14", "bold", extra='letter-spacing="6"'))

result_rays = sunburst(305, 150, 420, 6, 24, "#FFE29F", 0.08)
picture("luck_draw_result_background", 611, 543,
        f'<defs>{linear("rr", [(0, "#F2514A"), (1, "#C9243F")])}{linear("rc", [(0, "#FFF9EC"), (1, "#FFE9C6")])}'
        f'{linear("rgold", [(0, GOLD_A), (1, GOLD_B)])}'
        '<clipPath id="rcl"><rect x="20" y="20" width="571" height="503" rx="28"/></clipPath></defs>'
        '<rect x="20" y="20" width="571" height="503" rx="28" fill="url(#rr)"/>'
        f'<g clip-path="url(#rcl)">{result_rays}</g>'
        '<rect x="20" y="20" width="571" height="503" rx="28" fill="none" stroke="url(#rgold)" stroke-width="6"/>'
        '<rect x="90" y="200" width="431" height="250" rx="18" fill="url(#rc)"/>'
        '<path d="M90 222 A22 22 0 0 1 112 200 H499 A22 22 0 0 1 521 222" fill="none" stroke="#FFFFFF" '
        'stroke-opacity="0.7" stroke-width="3"/>'
        '<circle cx="60" cy="60" r="6" fill="#FFE29F"/><circle cx="551" cy="60" r="6" fill="#FFE29F"/>'
        '<circle cx="60" cy="483" r="6" fill="#FFE29F"/><circle cx="551" cy="483" r="6" fill="#FFE29F"/>')
picture("luck_draw_result_button", 240, 62,
        f'<defs>{linear("bb", [(0, "#FFF3C2"), (0.55, "#FFD35C"), (1, "#FFB338")])}</defs>'
        '<rect x="2" y="4" width="236" height="56" rx="28" fill="#C9432C" fill-opacity="0.35"/>'
        '<rect x="2" y="2" width="236" height="54" rx="27" fill="url(#bb)"/>'
        '<path d="M24 14 C60 8 180 8 216 14" fill="none" stroke="#FFFFFF" stroke-opacity="0.7" stroke-width="3" '
        'stroke-linecap="round"/>')


def qr_modules(payload):
    if not shutil.which("qrencode"):
        return None
    out = subprocess.run(["qrencode", "-t", "ASCII", "-m", "0", "-l", "H", payload], check=True,
                         capture_output=True, text=True).stdout
    return [[row[i:i + 2] == "##" for i in range(0, len(row), 2)] for row in out.splitlines() if row.strip()]


modules = qr_modules("Vantrel 官方微信公众号")
if modules:
    n = len(modules)
    cell = 160 / n
    rects = "".join(f'<rect x="{10 + c * cell:.2f}" y="{10 + r * cell:.2f}" width="{cell + 0.05:.2f}" '
                    f'height="{cell + 0.05:.2f}"/>' for r, row in enumerate(modules) for c, dark in enumerate(row) if dark)
    from brand import mark
    picture("qr_vtl", 180, 180, f'<rect width="180" height="180" fill="#FFFFFF"/><g fill="{TEXT}">{rects}</g>'
            f'<rect x="72" y="72" width="36" height="36" rx="9" fill="#FFFFFF"/><g transform="translate(75,75)">'
            f'{mark(30, ident="q")}</g>')
