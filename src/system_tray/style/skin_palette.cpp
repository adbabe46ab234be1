/*
 * Picks the colour table for hand-painted parts from the skin number; current looks the number up
 * on each call, so the next paint after a skin change uses the new colours.
 */
#include "skin_palette.h"

#include "style_settings.h"

SkinPalette SkinPalette::forSkin(int skin)
{
    // The values follow the member order of the struct; all are QColor, so a misplaced one still
    // compiles.
    static const SkinPalette light { QColor("#3E8EF7"), QColor("#51B6FF"), QColor("#FD727A"), QColor("#2B3037"),
        QColor("#FFFFFF"), QColor("#62708C"), QColor("#FFFFFF"), QColor("#243A59"), QColor("#62708C"),
        QColor("#A3ABC0"), QColor("#E6EAF0"), QColor("#A3ABC0") };
    static const SkinPalette dark { QColor("#3E8EF7"), QColor("#51B6FF"), QColor("#FD727A"), QColor("#4C5266"),
        QColor("#383C45"), QColor("#FFFFFF"), QColor("#232730"), QColor("#FFFFFF"), QColor("#A3ABC0"),
        QColor("#62708C"), QColor("#3A3F52"), QColor("#A3ABC0") };
    return skin == 1 ? dark : light;
}

SkinPalette SkinPalette::current()
{
    return forSkin(StyleSettings::skin());
}
