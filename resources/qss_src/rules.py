"""Rule builders shared by the window sheets, so that buttons, fields, page
bars and scroll bars look the same in every window of a skin."""
from palette import font, image


def rule(selector, *declarations):
    body = "\n".join(f"    {d}" for d in declarations if d)
    return f"{selector} {{\n{body}\n}}\n"


def sheet(*blocks):
    return "\n".join(b for b in blocks if b)


def each(selectors, suffix=""):
    return ",\n".join(f"{s}{suffix}" for s in selectors)


def primary_button(sel, p, radius=6, size=14):
    """Filled accent button with white text."""
    return sheet(
        rule(sel, "border: none;", f"border-radius: {radius}px;", f"background-color: {p['accent']};",
             "color: #FFFFFF;", font(size)),
        rule(each(sel.split(", "), ":hover"), f"background-color: {p['accent_hover']};"),
        rule(each(sel.split(", "), ":pressed"), f"background-color: {p['accent_pressed']};"),
        rule(each(sel.split(", "), ":disabled"), f"background-color: {p['disabled_bg']};",
             f"color: {p['disabled_text']};"),
    )


def light_button(sel, p, radius=6, size=14):
    """Pale accent button with accent text (second choice beside a primary)."""
    return sheet(
        rule(sel, "border: none;", f"border-radius: {radius}px;", f"background-color: {p['accent_light']};",
             f"color: {p['accent']};", font(size)),
        rule(each(sel.split(", "), ":hover"), f"background-color: {p['accent_light_hover']};"),
        rule(each(sel.split(", "), ":pressed"), f"background-color: {p['pressed']};"),
        rule(each(sel.split(", "), ":disabled"), f"color: {p['muted']};"),
    )


def outline_button(sel, p, radius=6, size=13, colour=None, hover=None):
    """Accent outline with accent text; fills lightly under the mouse."""
    colour = colour or p["accent"]
    hover = hover or p["accent_hover"]
    return sheet(
        rule(sel, f"border: 1px solid {colour};", f"border-radius: {radius}px;", "background-color: transparent;",
             f"color: {colour};", font(size)),
        rule(each(sel.split(", "), ":hover"), f"border-color: {hover};", f"color: {hover};",
             f"background-color: {p['accent_light']};"),
        rule(each(sel.split(", "), ":pressed"), f"background-color: {p['accent_light_hover']};"),
        rule(each(sel.split(", "), ":disabled"), f"border-color: {p['line']};", f"color: {p['muted']};"),
    )


def danger_button(sel, p, radius=6, size=13):
    return sheet(
        rule(sel, "border: none;", f"border-radius: {radius}px;", f"background-color: {p['red_light']};",
             f"color: {p['red']};", font(size)),
        rule(each(sel.split(", "), ":hover"), f"background-color: {p['red']};", "color: #FFFFFF;"),
    )


def picture_button(sel, name, p=None, hover=None, size=None):
    """A button drawn by its picture alone, with a hover picture."""
    blocks = [rule(sel, "border: none;", "background: transparent;", f"image: url(:/images/{name}.png);",
                   f"min-width: {size}px; max-width: {size}px; min-height: {size}px; max-height: {size}px;"
                   if size else "")]
    if hover:
        blocks.append(rule(each(sel.split(", "), ":hover"), f"image: url(:/images/{hover}.png);"))
    return sheet(*blocks)


def window_close(sel):
    return picture_button(sel, "button_close_normal", hover="button_close_hover")


def line_edit(sel, p, radius=6, padding=10, size=14):
    return sheet(
        rule(sel, f"border: 1px solid {p['input_border']};", f"border-radius: {radius}px;",
             f"background-color: {p['input']};", f"color: {p['text']};", f"padding-left: {padding}px;",
             f"selection-background-color: {p['accent']};", "selection-color: #FFFFFF;", font(size)),
        rule(each(sel.split(", "), ":focus"), f"border-color: {p['accent']};"),
        rule(each(sel.split(", "), ":read-only"), f"color: {p['text2']};"),
    )


def scroll_bars(p, scope=""):
    s = f"{scope} " if scope else ""
    return sheet(
        rule(f"{s}QScrollBar:vertical", "background: transparent;", "width: 8px;", "margin: 2px 0 2px 0;"),
        rule(f"{s}QScrollBar::handle:vertical", f"background: {p['scroll']};", "border-radius: 4px;",
             "min-height: 36px;"),
        rule(f"{s}QScrollBar:horizontal", "background: transparent;", "height: 8px;", "margin: 0 2px 0 2px;"),
        rule(f"{s}QScrollBar::handle:horizontal", f"background: {p['scroll']};", "border-radius: 4px;",
             "min-width: 36px;"),
        rule(f"{s}QScrollBar::handle:hover", f"background: {p['scroll_hover']};"),
        rule(f"{s}QScrollBar::add-line, {s}QScrollBar::sub-line", "width: 0; height: 0;", "border: none;",
             "background: none;"),
        rule(f"{s}QScrollBar::add-page, {s}QScrollBar::sub-page", "background: none;"),
    )


def page_bar(p, scope=""):
    """The page numbers and the four page buttons of the paged lists and tables."""
    s = f"{scope} " if scope else ""
    dark = "_dark" if p["name"] == "dark" else ""
    blocks = [
        rule(f"{s}QLabel#labCurPage", f"color: {p['accent']};", font(14)),
        rule(f"{s}QLabel#labMaxPage, {s}QLabel#label", f"color: {p['text2']};", font(14)),
    ]
    for button, picture in (("btnPageFirst", "page_first"), ("btnPageLast", "page_last"),
                            ("btnPageNext", "page_next"), ("btnPageFinally", "page_finally")):
        blocks.append(rule(f"{s}QToolButton#{button}", "border: none;", "background: transparent;",
                           f"image: url(:/images/{picture}{dark}.png);"))
        blocks.append(rule(f"{s}QToolButton#{button}:hover", f"image: url(:/images/{picture}_hover.png);"))
    return sheet(*blocks)


def indicator_images(sel, unchecked, hover, checked, size):
    return sheet(
        rule(f"{sel}::indicator", f"width: {size}px;", f"height: {size}px;"),
        rule(f"{sel}::indicator:unchecked", f"image: {unchecked};"),
        rule(f"{sel}::indicator:unchecked:hover", f"image: {hover};"),
        rule(f"{sel}::indicator:checked", f"image: {checked};"),
    )


# A dimming veil lies over a window whose corners are rounded at 20 pixels. On
# the same arc its soft edge would dim the window's soft corner pixels only in
# part and leave a light arc; a slightly tighter corner covers them whole.
def veil(sel, p, radius=18):
    return rule(sel, f"background-color: {p['veil']};", f"border-radius: {radius}px;")


def title_strip(sel, p, height=None):
    return rule(sel, f"border-bottom: 1px solid {p['line']};", "background: transparent;")


def item_view(sel, p):
    """Drop-down lists and other item views that open as pop-ups."""
    return sheet(
        rule(sel, f"background-color: {p['panel']};", f"border: 1px solid {p['line']};", "border-radius: 6px;",
             f"color: {p['text']};", "outline: none;", "padding: 4px 0;", font(14)),
        # An item without a background of its own is drawn by the platform's
        # style, which knows nothing of the padding: every state has one, so
        # that the text stays in place under the mouse.
        rule(f"{sel}::item", "min-height: 30px;", "padding-left: 10px;", "background-color: transparent;"),
        rule(f"{sel}::item:hover", "padding-left: 10px;", f"background-color: {p['hover']};"),
        rule(f"{sel}::item:selected", "padding-left: 10px;", f"background-color: {p['accent_light']};",
             f"color: {p['accent']};"),
    )
