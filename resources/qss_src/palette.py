"""One palette table per skin: every colour the style sheets use."""

REGULAR = '"Alibaba PuHuiTi 2.0 55 Regular"'
SEMIBOLD = '"Alibaba PuHuiTi 2.0 75 SemiBold"'

_DEFAULT = dict(
    name="default", suffix="",
    accent="#3E8EF7", accent_hover="#51B6FF", accent_pressed="#2F7BE0", accent_light="#EAF3FF",
    accent_light_hover="#DCEBFF", red="#FD727A", red_light="#FFF0F1", green="#5FBB73", orange="#FDB553",
    panel="#FFFFFF", content="#EDF1F7", card="#FFFFFF", row_card="#FFFFFF", bubble="#FFFFFF",
    text="#243A59", text2="#62708C", muted="#A3ABC0", title="#353944",
    line="#E6EAF0", line2="#E4EAF2",
    input="#F5F7FA", input_border="#E4EAF2", hover="#EDF1F7", pressed="#E7F1FE",
    header="#F5F7FA", checked="#F2F8FF", disabled_bg="#C9D1DE", disabled_text="#FFFFFF",
    scroll="#D5DCE6", scroll_hover="#B8C2D2", veil="rgba(0, 0, 0, 0.5)",
    menu_text="#FFFFFF", menu_checked="#3E8EF7", menu_item_text="#FFFFFF",
)

SKINS = {
    0: _DEFAULT,
    1: dict(
        name="dark", suffix="_dark",
        accent="#3E8EF7", accent_hover="#51B6FF", accent_pressed="#2F7BE0", accent_light="rgba(62, 142, 247, 0.16)",
        accent_light_hover="rgba(62, 142, 247, 0.28)", red="#FD727A", red_light="rgba(253, 114, 122, 0.16)",
        green="#5FBB73", orange="#FDB553",
        panel="#22262E", content="#0C1117", card="#232730", row_card="#232730", bubble="#383C45",
        text="#FFFFFF", text2="rgba(255, 255, 255, 0.7)", muted="#A3ABC0", title="#FFFFFF",
        line="#4C5266", line2="#3A3F52",
        input="#2C313B", input_border="#3A3F52", hover="#383C45", pressed="#454952",
        header="#2C313B", checked="#454952", disabled_bg="#454952", disabled_text="rgba(255, 255, 255, 0.5)",
        scroll="#4C5266", scroll_hover="#62708C", veil="rgba(0, 0, 0, 0.5)",
        menu_text="rgba(255, 255, 255, 0.7)", menu_checked="#FFFFFF", menu_item_text="#FFFFFF",
    ),
    # The default skin with lighter, partly see-through surfaces.
    2: dict(
        _DEFAULT,
        name="fresh", suffix="_fresh",
        content="transparent", card="rgba(255, 255, 255, 0.86)",
        input="rgba(245, 247, 250, 0.9)", input_border="#DCE6F2", header="rgba(245, 247, 250, 0.9)",
        scroll="#CAD6E6", scroll_hover="#AFC0D8",
        menu_text="#85A2CC", menu_item_text="#85A2CC",
    ),
}


def font(size, weight="regular"):
    family = SEMIBOLD if weight == "semibold" else REGULAR
    return f"font-family: {family}; font-size: {size}px;"


def image(name, p=None, state=""):
    """Resource path of a picture; with a palette, the skin's variant."""
    suffix = p["suffix"] if p else ""
    return f"url(:/images/{name}{suffix}{state}.png)"
