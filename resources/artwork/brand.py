"""The product mark, logos, membership badges and small labels."""
from common import *


def mark(size=40, a="#5AB8FF", b="#2F6BE0", ident="m"):
    """The product mark: a rounded square with a white V and a spark."""
    s = size / 40
    return (f'<defs>{linear(ident, [(0, a), (1, b)], 0, 0, 1, 1)}</defs>'
            f'<g transform="scale({s})"><rect width="40" height="40" rx="11" fill="url(#{ident})"/>'
            '<path d="M10.5 12 L19.5 29.5 L28.5 12" fill="none" stroke="#FFFFFF" stroke-width="4.6" '
            'stroke-linecap="round" stroke-linejoin="round"/>'
            '<path d="M31 5.5 L32 8.6 L35 9.6 L32 10.6 L31 13.7 L30 10.6 L27 9.6 L30 8.6 Z" fill="#FFFFFF"/></g>')


def logo_with_text(text_colour, sub_colour, a, b):
    return (f'<g transform="translate(6,10)">{mark(40, a, b)}</g>'
            + text(56, 35, "Vantrel", 27, text_colour, "bold", "start", 'letter-spacing="0.5"')
            + text(57, 51, "专业云渲染 · 极速出图", 10, sub_colour, "normal", "start", 'letter-spacing="1"'))


picture("app_logo_with_text", 200, 60, logo_with_text(WHITE, "#DCE8FF", "#6BC3FF", "#3E8EF7"))
picture("app_logo_with_text_green", 200, 60, logo_with_text("#1F4E5A", "#4E8A86", "#5EE0C0", "#1FAE8C"))
picture("app_logo", 24, 24, mark(24))
picture("app_logo_fresh", 24, 24, mark(24, "#5EE0C0", "#1FAE8C"))
picture("app_icon", 256, 256, f'<g transform="translate(8,8)">{mark(240)}</g>')
picture("vtl", 40, 20, f'<rect width="40" height="20" rx="10" fill="{ACCENT}"/>'
        + text(20, 14.5, "VTL", 11.5, WHITE, "bold", extra='letter-spacing="1"'))

# The turning ring of the waiting animations: a comet-like arc with a bright head.
segments = []
for i in range(36):
    angle = i * 10
    opacity = max(0.04, (i + 1) / 36) ** 1.6
    segments.append(f'<path d="M50 6 A44 44 0 0 1 57.64 6.67" transform="rotate({angle} 50 50)" '
                    f'stroke="#51B6FF" stroke-opacity="{opacity:.3f}"/>')
picture("logo_tamsel", 100, 100,
        f'<circle cx="50" cy="50" r="44" fill="none" stroke="#51B6FF" stroke-opacity="0.12" stroke-width="6"/>'
        f'<g fill="none" stroke-width="6" stroke-linecap="butt">{"".join(segments)}</g>'
        '<circle cx="50" cy="6" r="4.5" fill="#FFFFFF"/><circle cx="50" cy="6" r="7.5" fill="#51B6FF" fill-opacity="0.35"/>')

# Membership levels 1 (普通) to 5 (皇冠): a medal and a badge background each.
LEVELS = {
    1: ("#A9C2E8", "#6F8DC0", "#7F9CC7", "#5B78A8"),
    2: ("#FFE08A", "#F0A020", "#F5B942", "#E08E1B"),
    3: ("#E3E9F5", "#9AA8C6", "#A9B5CC", "#7584A3"),
    4: ("#8FEAFF", "#3E8EF7", "#4FC3F7", "#3E8EF7"),
    5: ("#C7A2FF", "#7447E8", "#9C6BFF", "#6A3FE0"),
}
GLYPHS = {
    1: '<circle cx="12.5" cy="12" r="3.2" fill="#FFFFFF"/>',
    2: '<path d="M12.5 7.2 L13.9 10.4 L17.3 10.7 L14.7 13 L15.5 16.4 L12.5 14.6 L9.5 16.4 L10.3 13 L7.7 10.7 '
       'L11.1 10.4 Z" fill="#FFFFFF"/>',
    3: '<path d="M12.5 7 L17 12 L12.5 17 L8 12 Z" fill="#FFFFFF"/><path d="M12.5 9.6 L14.6 12 L12.5 14.4 L10.4 12 Z" '
       'fill="#C4CEE2"/>',
    4: '<path d="M8.8 8.5 H16.2 L18 11 L12.5 17 L7 11 Z" fill="#FFFFFF"/><path d="M7 11 H18 M10.6 8.5 L12.5 17 '
       'L14.4 8.5" fill="none" stroke="#8FD8FF" stroke-width="0.8"/>',
    5: '<path d="M7.5 15.5 L6.8 9 L10 11.4 L12.5 7.5 L15 11.4 L18.2 9 L17.5 15.5 Z" fill="#FFE08A"/>'
       '<rect x="7.5" y="15.6" width="10" height="1.6" rx="0.8" fill="#FFE08A"/>',
}
for level, (a, b, back_a, back_b) in LEVELS.items():
    picture(f"vip_level_{level}", 25, 25,
            f'<defs>{linear("v", [(0, a), (1, b)], 0, 0, 1, 1)}</defs>'
            '<path d="M12.5 1 L22.5 6.5 V14 C22.5 19 18.5 22.5 12.5 24 C6.5 22.5 2.5 19 2.5 14 V6.5 Z" fill="url(#v)" '
            'stroke="#FFFFFF" stroke-opacity="0.7"/>' + GLYPHS[level])
    picture(f"vip_level_back_{level}", 76, 20,
            f'<defs>{linear("b", [(0, back_a), (1, back_b)], 0, 0, 1, 0)}</defs>'
            '<rect width="76" height="20" rx="10" fill="url(#b)"/>'
            '<path d="M58 0 H66 L56 20 H48 Z" fill="#FFFFFF" fill-opacity="0.14"/>')

picture("hot", 31, 17, f'<defs>{linear("h", [(0, "#FF9A4D"), (1, "#FD4D5A")], 0, 0, 1, 0)}</defs>'
        '<path d="M4 0.5 H27 A3.5 3.5 0 0 1 30.5 4 V13 A3.5 3.5 0 0 1 27 16.5 H4 A3.5 3.5 0 0 1 0.5 13 V4 '
        'A3.5 3.5 0 0 1 4 0.5 Z" fill="url(#h)"/>' + text(15.5, 12.6, "HOT", 9.5, WHITE, "bold", extra='letter-spacing="0.5"'))
for suffix, fill, edge in (("", RED, WHITE), ("_dark", RED, DARK_PANEL), ("_fresh", "#FF7F87", WHITE)):
    picture(f"task_new_count_background{suffix}", 23, 17,
            f'<rect x="0.75" y="0.75" width="21.5" height="15.5" rx="7.75" fill="{fill}" stroke="{edge}" '
            'stroke-width="1.5"/>')

for suffix, a, b in (("", "#5AB8FF", ACCENT), ("_fresh", "#3FD3B4", "#3BA7E8")):
    picture(f"jump_plm{suffix}", 120, 44,
            f'<defs>{linear("j", [(0, a), (1, b)], 0, 0, 1, 0)}</defs>'
            '<rect x="4" y="7" width="112" height="30" rx="15" fill="url(#j)"/>'
            + stroke('<path d="M20 15.5 L25 13 L30 15.5 V21.5 L25 24 L20 21.5 Z M20 15.5 L25 18 L30 15.5 M25 18 V24"/>',
                     WHITE, 1.3)
            + text(62, 26, "PLM 平台", 12.5, WHITE, "bold")
            + stroke('<path d="M94 18 L97.5 21.5 L94 25 M99 18 L102.5 21.5 L99 25"/>', WHITE, 1.5, 0.85))

picture("user_no_icon", 56, 56,
        f'<defs>{linear("u", [(0, "#E6EEFB"), (1, "#C9D8F0")])}</defs><circle cx="28" cy="28" r="28" fill="url(#u)"/>'
        '<circle cx="28" cy="22" r="9" fill="#9FB5D8"/><path d="M11 47 C13 37 20 33.5 28 33.5 C36 33.5 43 37 45 47 '
        'A28 28 0 0 1 11 47 Z" fill="#9FB5D8"/>')
