"""Small icons: window buttons, menu rows, title tools, operators, states."""
from common import *

# ---- window buttons (20 x 20, every skin) --------------------------------
WINDOW_GLYPHS = {
    "close": "M6.5 6.5 L13.5 13.5 M13.5 6.5 L6.5 13.5",
    "min_size": "M5.5 10 H14.5",
    "max_size": '<rect x="5.5" y="5.5" width="9" height="9" rx="1.5"/>',
}


def glyph(d):
    return d if d.startswith("<") else f'<path d="{d}"/>'


for name, d in WINDOW_GLYPHS.items():
    picture(f"button_{name}_normal", 20, 20, stroke(glyph(d), "#B4BDCE", 1.8))
    hover_fill = RED if name == "close" else ACCENT
    picture(f"button_{name}_hover", 20, 20,
            f'<circle cx="10" cy="10" r="10" fill="{hover_fill}"/>' + stroke(glyph(d), WHITE, 1.8))

# On the default skin's blue title art the grey cross would vanish.
picture("button_close_light", 20, 20, stroke(glyph(WINDOW_GLYPHS["close"]), WHITE, 1.8))

CHEVRON_DOWN = "M6 8.5 L10 12.5 L14 8.5"
picture("button_down_normal", 20, 20,
        f'<circle cx="10" cy="10" r="8.5" fill="{MUTED}" fill-opacity="0.18"/>' + stroke(glyph(CHEVRON_DOWN), MUTED, 1.6))
picture("button_down_hover", 20, 20,
        f'<circle cx="10" cy="10" r="8.5" fill="{ACCENT}"/>' + stroke(glyph(CHEVRON_DOWN), WHITE, 1.6))

# ---- title-bar tools (20 x 20): accent line art with a light fill ---------
TOOLS = {
    "lucky_draw": '<rect x="3.5" y="8" width="13" height="9" rx="1.5" fill="{f}"/>'
                  '<rect x="2.5" y="5.5" width="15" height="3.5" rx="1" fill="{f}"/>'
                  '<path d="M10 5.5 V17 M10 5.5 C8.5 2 5.5 2.5 6.5 4.5 C7 5.3 8.5 5.5 10 5.5 '
                  'C11.5 5.5 13 5.3 13.5 4.5 C14.5 2.5 11.5 2 10 5.5"/>',
    "activity": '<path d="M3 7 A2 2 0 0 0 3 11 V14.5 A1.5 1.5 0 0 0 4.5 16 H15.5 A1.5 1.5 0 0 0 17 14.5 V11 '
                'A2 2 0 0 1 17 7 V5.5 A1.5 1.5 0 0 0 15.5 4 H4.5 A1.5 1.5 0 0 0 3 5.5 Z" fill="{f}"/>'
                '<path d="M7.5 12.5 L12.5 7.5"/><circle cx="8" cy="8" r="0.9"/><circle cx="12" cy="12" r="0.9"/>',
    "customer": '<path d="M4 11 V9.5 A6 6 0 0 1 16 9.5 V11"/>'
                '<rect x="3" y="10" width="3.2" height="5" rx="1.2" fill="{f}"/>'
                '<rect x="13.8" y="10" width="3.2" height="5" rx="1.2" fill="{f}"/>'
                '<path d="M15.4 15 C15.4 17 13.5 17.5 11 17.5"/>',
    "manual": '<path d="M3 4.5 C5.5 3.5 8 3.8 10 5.5 C12 3.8 14.5 3.5 17 4.5 V15.5 C14.5 14.5 12 14.8 10 16.5 '
              'C8 14.8 5.5 14.5 3 15.5 Z" fill="{f}"/><path d="M10 5.5 V16.5"/>',
    "skin": '<path d="M7 3.5 L3 6 L4.8 9.2 L6.5 8.5 V16.5 H13.5 V8.5 L15.2 9.2 L17 6 L13 3.5 '
            'C12.5 5 11.4 5.8 10 5.8 C8.6 5.8 7.5 5 7 3.5 Z" fill="{f}"/>',
}
for name, body in TOOLS.items():
    picture(f"button_{name}", 20, 20, stroke(body.format(f=ACCENT + '" fill-opacity="0.16'), ACCENT, 1.4))

# ---- main menu rows (20 x 20) with the skins' and the checked colours -----
MENU = {
    "underway": '<path d="M16.5 10 A6.5 6.5 0 1 1 10 3.5"/><path d="M13.2 3.9 A6.5 6.5 0 0 1 15.9 6.6" '
                'stroke-dasharray="0.1 2.6"/><path d="M8.5 7.2 L12.8 10 L8.5 12.8 Z" fill="{c}"/>',
    "completed": '<circle cx="10" cy="10" r="6.8"/><path d="M6.9 10.2 L9.1 12.4 L13.3 8"/>',
    "model_conv": '<path d="M10 3 L16 6.4 V13.6 L10 17 L4 13.6 V6.4 Z"/><path d="M4 6.4 L10 9.8 L16 6.4 M10 9.8 V17"/>',
    "toolbox": '<rect x="3" y="7.5" width="14" height="9" rx="1.8"/><path d="M7.5 7.5 V5.3 A1 1 0 0 1 8.5 4.3 '
               'H11.5 A1 1 0 0 1 12.5 5.3 V7.5 M3 11.5 H17"/><rect x="8.8" y="10.3" width="2.4" height="2.4" '
               'rx="0.6" fill="{c}"/>',
    "3d_factory": '<path d="M3.5 9 L10 3.8 L16.5 9 V16.3 H3.5 Z"/><path d="M8 16.3 V12 H12 V16.3"/>',
    "settings": '<path d="{gear}"/><circle cx="10" cy="10" r="2.4"/>',
}
GEAR = gear_path(10, 10, 7, 5.3, 8)
MENU_COLOURS = {  # skin -> (colour, checked colour, opacity)
    0: (WHITE, ACCENT, 0.85),
    1: (WHITE, ACCENT, 0.7),
    2: (FRESH_MENU, ACCENT, 1.0),
}
for skin, (colour, checked, opacity) in MENU_COLOURS.items():
    for name, body in MENU.items():
        for state, c, op in (("", colour, opacity), ("_checked", checked, 1.0)):
            drawn = body.replace("{gear}", GEAR).replace("{c}", c)
            picture(f"menu_icon_{name}{skin_suffix(skin)}{state}", 20, 20, stroke(drawn, c, 1.6, op))

# ---- tray menu entries (20 x 20) --------------------------------------------
TRAY = {
    "plugin_install": '<path d="M7 3.5 V7 M13 3.5 V7"/><path d="M5 7 H15 V10 A5 5 0 0 1 5 10 Z"/>'
                      '<path d="M10 15 V17"/>',
    "check_update": '<path d="M15.5 8 A6 6 0 0 0 4.7 7.2 M4.5 12 A6 6 0 0 0 15.3 12.8"/>'
                    '<path d="M15.8 4.4 V8.2 H12 M4.2 15.6 V11.8 H8"/>',
    "log_out": '<circle cx="8.5" cy="7" r="3.2"/><path d="M3 16.5 C3.5 13 5.5 11.6 8.5 11.6 C9.6 11.6 10.5 11.8 11.3 12.2"/>'
               '<path d="M13 13.5 H17.5 M15.5 11.5 L17.5 13.5 L15.5 15.5"/>',
    "exit": '<path d="M10 3.5 V10"/><path d="M6.3 5.8 A6 6 0 1 0 13.7 5.8"/>',
}
for name, body in TRAY.items():
    picture(f"menu_{name}", 20, 20, stroke(body, "#8794AD", 1.6))

picture("modify_password", 20, 20, stroke(
    '<rect x="4.5" y="9" width="11" height="8" rx="1.8"/><path d="M7 9 V6.5 A3 3 0 0 1 13 6.5 V9"/>'
    '<path d="M10 12 V14"/>', "#8794AD", 1.6))

# ---- row operators (24 x 24): plain, dark, fresh and hover ---------------
OPERATORS = {
    "detail": '<rect x="5.5" y="3.5" width="13" height="17" rx="2"/><path d="M9 9 H15 M9 12.5 H15 M9 16 H12.5"/>',
    "copy_order": '<rect x="8.5" y="8" width="11" height="12.5" rx="2"/>'
                  '<path d="M15.5 8 V5.5 A2 2 0 0 0 13.5 3.5 H6.5 A2 2 0 0 0 4.5 5.5 V14 A2 2 0 0 0 6.5 16 H8.5"/>',
    "more": '<circle cx="12" cy="12" r="8.5"/><circle cx="8" cy="12" r="0.6" stroke-width="2.2"/>'
            '<circle cx="12" cy="12" r="0.6" stroke-width="2.2"/><circle cx="16" cy="12" r="0.6" stroke-width="2.2"/>',
}
for name, body in OPERATORS.items():
    for suffix, colour in (("", TEXT2), ("_dark", MUTED), ("_fresh", FRESH_ICON), ("_hover", ACCENT)):
        picture(f"operator_{name}{suffix}", 24, 24, stroke(body, colour, 1.6))

# ---- page buttons of the paged lists and tables (20 x 20) -----------------
PAGES = {
    "first": "M6 5.5 V14.5 M14 5.5 L9.5 10 L14 14.5",
    "last": "M12 5.5 L7.5 10 L12 14.5",
    "next": "M8 5.5 L12.5 10 L8 14.5",
    "finally": "M14 5.5 V14.5 M6 5.5 L10.5 10 L6 14.5",
}
for name, d in PAGES.items():
    for suffix, colour, ring in (("", TEXT2, LINE), ("_dark", MUTED, DARK_LINE), ("_hover", ACCENT, ACCENT)):
        picture(f"page_{name}{suffix}", 20, 20,
                f'<rect x="0.5" y="0.5" width="19" height="19" rx="5" fill="none" stroke="{ring}"/>'
                + stroke(glyph(d), colour, 1.5))

# ---- search field, back arrow, mode switch --------------------------------
MAGNIFIER = '<circle cx="16.5" cy="16.5" r="5.5"/><path d="M20.5 20.5 L24 24"/>'
for suffix, colour in (("", MUTED), ("_dark", "#7F889C")):
    picture(f"search_icon{suffix}", 36, 36, stroke(MAGNIFIER, colour, 1.6, extra='transform="translate(-2,-2)"'))
picture("back_arrow", 16, 16, stroke('<path d="M9.5 3.5 L5 8 L9.5 12.5 M5.5 8 H13"/>', ACCENT, 1.6))

MODES = {
    "list": '<path d="M8 7 H19 M8 12 H19 M8 17 H19"/><circle cx="5" cy="7" r="0.5" stroke-width="2"/>'
            '<circle cx="5" cy="12" r="0.5" stroke-width="2"/><circle cx="5" cy="17" r="0.5" stroke-width="2"/>',
    "table": '<rect x="4" y="4.5" width="16" height="15" rx="2"/><path d="M4 9.5 H20 M4 14.5 H20 M10 9.5 V19.5"/>',
}
for name, body in MODES.items():
    for skin, normal, pad in ((0, MUTED, WHITE), (1, "#7F889C", DARK_CARD)):
        sfx = skin_suffix(skin)
        picture(f"show_{name}{sfx}", 24, 24, stroke(body, normal, 1.5))
        picture(f"show_{name}{sfx}_hover", 24, 24, stroke(body, ACCENT_HOVER, 1.5))
        picture(f"show_{name}{sfx}_checked", 24, 24,
                f'<rect width="24" height="24" rx="6" fill="{ACCENT}"/>' + stroke(body, WHITE, 1.5))

# ---- check boxes and radio buttons ------------------------------------------
picture("check_box_unchecked", 20, 20,
        f'<rect x="2.5" y="2.5" width="15" height="15" rx="3.5" fill="{WHITE}" fill-opacity="0.06" '
        f'stroke="{MUTED}" stroke-width="1.2"/>')
picture("check_box_checked", 20, 20,
        f'<rect x="2" y="2" width="16" height="16" rx="4" fill="{ACCENT}"/>'
        + stroke('<path d="M6 10.3 L8.8 13 L14 7.6"/>', WHITE, 1.8))
picture("radio_box_unselected", 24, 24,
        f'<circle cx="12" cy="12" r="7.4" fill="none" stroke="{MUTED}" stroke-width="1.2"/>')
picture("radio_box_hover", 24, 24,
        f'<circle cx="12" cy="12" r="7.4" fill="{ACCENT}" fill-opacity="0.08" stroke="{ACCENT_HOVER}" stroke-width="1.4"/>')
picture("radio_box_selected", 24, 24,
        f'<circle cx="12" cy="12" r="7.4" fill="none" stroke="{ACCENT}" stroke-width="1.6"/>'
        f'<circle cx="12" cy="12" r="4" fill="{ACCENT}"/>')

# ---- login field helpers ------------------------------------------------------
EYE = '<path d="M3 12 C5.5 7.5 8.5 6 12 6 C15.5 6 18.5 7.5 21 12 C18.5 16.5 15.5 18 12 18 C8.5 18 5.5 16.5 3 12 Z"/>'
picture("password_show", 24, 24, stroke(EYE + '<circle cx="12" cy="12" r="2.8"/>', "#B4BDCE", 1.5))
picture("password_hide", 24, 24, stroke(
    '<path d="M3 10 C5.5 14 8.5 15.5 12 15.5 C15.5 15.5 18.5 14 21 10"/>'
    '<path d="M5.2 12.6 L3.6 14.6 M9 14.9 L8.2 17.3 M15 14.9 L15.8 17.3 M18.8 12.6 L20.4 14.6"/>', "#B4BDCE", 1.5))

# ---- state icons of the task rows (32 x 32) --------------------------------
STATES = {
    "wait": (ORANGE, '<circle cx="16" cy="16" r="6.5"/><path d="M16 12.5 V16.2 L18.6 17.8"/>'),
    "compressing": (ACCENT, '<rect x="10" y="10" width="12" height="12.5" rx="1.8"/>'
                            '<path d="M14.5 10 V13 M17.5 10 V13 M14.5 16 H17.5 M16 13 V16"/>'),
    "failure": (RED, '<circle cx="16" cy="16" r="6.5"/><path d="M16 12.6 V16.6"/><circle cx="16" cy="19.4" '
                     'r="0.35" stroke-width="1.8"/>'),
    "uploading": (ACCENT, '<path d="M11.5 20.5 H10.8 A3.6 3.6 0 0 1 11 13.3 A5 5 0 0 1 20.6 12.6 A3.9 3.9 0 0 1 '
                          '21 20.5 H20.5"/><path d="M16 22 V15.5 M13.6 17.8 L16 15.4 L18.4 17.8"/>'),
    "downloading": (CYAN, '<path d="M11.5 19 H10.8 A3.6 3.6 0 0 1 11 11.8 A5 5 0 0 1 20.6 11.1 A3.9 3.9 0 0 1 '
                          '21 19 H20.5"/><path d="M16 14 V21.5 M13.6 19.2 L16 21.6 L18.4 19.2"/>'),
    "download_completed": (GREEN, '<path d="M9.5 12 A1.5 1.5 0 0 1 11 10.5 H14 L15.5 12 H21 A1.5 1.5 0 0 1 22.5 '
                                  '13.5 V20.5 A1.5 1.5 0 0 1 21 22 H11 A1.5 1.5 0 0 1 9.5 20.5 Z"/>'
                                  '<path d="M13.2 16.6 L15.2 18.6 L18.8 15"/>'),
    "rendering": (ACCENT, '<path d="M16 9.5 L17.6 14.4 L22.5 16 L17.6 17.6 L16 22.5 L14.4 17.6 L9.5 16 L14.4 14.4 Z"/>'),
    "completed": (ACCENT, '<circle cx="16" cy="16" r="6.5"/><path d="M13 16.2 L15.2 18.4 L19.2 14.2"/>'),
    "cancelled": (ORANGE, '<circle cx="16" cy="16" r="6.5"/><path d="M11.4 20.6 L20.6 11.4"/>'),
    "env_prepare": (GREEN, '<path d="' + gear_path(16, 16, 7, 5.2, 8) + '"/><circle cx="16" cy="16" r="2.2"/>'),
}
for name, (colour, body) in STATES.items():
    picture(f"status_{name}", 32, 32,
            f'<circle cx="16" cy="16" r="15" fill="{colour}" fill-opacity="0.14"/>' + stroke(body, colour, 1.7))

# ---- message icons ------------------------------------------------------------
def tip_icon(colour, glyph_body, size=48):
    return (f'<defs>{linear("g", [(0, colour), (1, colour)])}</defs>'
            f'<circle cx="24" cy="24" r="23" fill="{colour}" fill-opacity="0.16"/>'
            f'<circle cx="24" cy="24" r="17" fill="{colour}"/>' + stroke(glyph_body, WHITE, 3.2))


picture("info_tip", 48, 48, tip_icon(ACCENT, '<path d="M24 22 V31"/><circle cx="24" cy="16.5" r="0.6" stroke-width="3.6"/>'))
picture("warning_tip", 48, 48, tip_icon(ORANGE, '<path d="M24 15.5 V26"/><circle cx="24" cy="31.5" r="0.6" stroke-width="3.6"/>'))
picture("error_tip", 48, 48, tip_icon(RED, '<path d="M18.5 18.5 L29.5 29.5 M29.5 18.5 L18.5 29.5"/>'))
picture("error", 20, 20, f'<circle cx="10" cy="10" r="8.5" fill="{RED}"/>'
        + stroke('<path d="M10 5.6 V11"/><circle cx="10" cy="14.2" r="0.3" stroke-width="2.2"/>', WHITE, 2))
picture("success", 20, 20, f'<circle cx="10" cy="10" r="8.5" fill="{GREEN}"/>'
        + stroke('<path d="M6.2 10.2 L8.8 12.8 L13.8 7.6"/>', WHITE, 2))

# ---- account, support and notice icons ------------------------------------------
def coupon(colour_a, colour_b, mark):
    return (f'<defs>{linear("c", [(0, colour_a), (1, colour_b)], 0, 0, 1, 1)}</defs>'
            '<path d="M4 11 A3 3 0 0 1 7 8 H33 A3 3 0 0 1 36 11 V16 A4 4 0 0 0 36 24 V29 A3 3 0 0 1 33 32 H7 '
            'A3 3 0 0 1 4 29 V24 A4 4 0 0 0 4 16 Z" fill="url(#c)"/>'
            '<path d="M26 9 V31" stroke="#FFFFFF" stroke-opacity="0.6" stroke-dasharray="2 2"/>' + mark)


picture("icon_ticket_recharge", 40, 40, coupon("#FFB45C", "#FD7A52",
        text(15.5, 25, "¥", 12, WHITE, "bold") + text(31, 23.5, "充", 6.5, WHITE, "bold")))
picture("icon_ticket_render", 40, 40, coupon("#5AB4FF", ACCENT,
        stroke('<path d="M15.5 14 L17 18.5 L21.5 20 L17 21.5 L15.5 26 L14 21.5 L9.5 20 L14 18.5 Z"/>', WHITE, 1.4)
        + text(31, 23.5, "渲", 6.5, WHITE, "bold")))
picture("icon_vtl_web", 40, 40,
        f'<defs>{linear("w", [(0, "#56D7B8"), (1, "#2BB38F")], 0, 0, 1, 1)}</defs>'
        '<circle cx="20" cy="20" r="16" fill="url(#w)"/>'
        + stroke('<circle cx="20" cy="20" r="9"/><path d="M11 20 H29 M20 11 C16.5 14 16.5 26 20 29 '
                 'M20 11 C23.5 14 23.5 26 20 29"/>', WHITE, 1.5))
picture("qq_icon", 20, 20,
        f'<path d="M3.5 9 C3.5 5.4 6.4 3 10 3 C13.6 3 16.5 5.4 16.5 9 C16.5 12.6 13.6 15 10 15 C9.3 15 8.6 14.9 8 14.7 '
        f'L4.8 16.5 L5.4 13.4 C4.2 12.3 3.5 10.8 3.5 9 Z" fill="{RED}"/>'
        f'<circle cx="7.2" cy="9" r="1" fill="{WHITE}"/><circle cx="10" cy="9" r="1" fill="{WHITE}"/>'
        f'<circle cx="12.8" cy="9" r="1" fill="{WHITE}"/>')
picture("icon_msg_horn", 20, 20,
        f'<path d="M3.5 8 H6.5 L13 4 V16 L6.5 12 H3.5 A1 1 0 0 1 2.5 11 V9 A1 1 0 0 1 3.5 8 Z" fill="{ORANGE}"/>'
        + stroke('<path d="M15.3 7.5 C16.4 8.7 16.4 11.3 15.3 12.5"/><path d="M6.5 12 L7.8 16"/>', ORANGE, 1.5))
picture("icon_delete", 24, 24, stroke(
    '<path d="M5 7 H19 M9.5 7 V5 H14.5 V7 M7 7 L8 19.5 H16 L17 7 M10.5 10.5 V16 M13.5 10.5 V16"/>', MUTED, 1.5))
picture("icon_delete_hover", 24, 24, stroke(
    '<path d="M5 7 H19 M9.5 7 V5 H14.5 V7 M7 7 L8 19.5 H16 L17 7 M10.5 10.5 V16 M13.5 10.5 V16"/>', RED, 1.5))
picture("required_star", 16, 16, text(8, 14, "*", 16, RED, "bold"))
for suffix, colour in (("", TEXT2), ("_dark", MUTED)):
    picture(f"combo_arrow{suffix}", 12, 12, stroke('<path d="M2.5 4.5 L6 8 L9.5 4.5"/>', colour, 1.5))
picture("combo_arrow_hover", 12, 12, stroke('<path d="M2.5 4.5 L6 8 L9.5 4.5"/>', ACCENT, 1.5))

# ---- advert carousel buttons and dots -------------------------------------------
for name, d in (("close", "M12.5 12.5 L23.5 23.5 M23.5 12.5 L12.5 23.5"), ("last", "M20.5 11 L13.5 18 L20.5 25"),
                ("next", "M15.5 11 L22.5 18 L15.5 25")):
    picture(f"adv_btn_{name}", 36, 36, '<circle cx="18" cy="18" r="17" fill="#000000" fill-opacity="0.35" '
            'stroke="#FFFFFF" stroke-opacity="0.55"/>' + stroke(glyph(d), WHITE, 2.2))
picture("adv_dot", 12, 12, '<circle cx="6" cy="6" r="3.5" fill="#FFFFFF" fill-opacity="0.55"/>')
picture("adv_dot_checked", 12, 12, '<circle cx="6" cy="6" r="4.5" fill="#FFFFFF"/>')
