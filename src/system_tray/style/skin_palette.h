#pragma once

#include <QColor>

// The colours that code paints by hand (window outlines, pop-up bubbles, tool
// tips, empty-state panels), one table per skin. The style sheets carry the
// same palette for everything they draw. Skin 1 is the dark skin; every other
// value, the fresh skin and unknown values included, paints the light look.
struct SkinPalette
{
    QColor accent;
    QColor accentHover;
    QColor warning;
    // Outline rings of the frameless windows and pop-ups.
    QColor ring;
    // Fill of the pop-up bubbles.
    QColor bubble;
    // Text of the client's tool tip.
    QColor tipText;
    // Panels that code fills itself (empty lists, table bands).
    QColor panel;
    QColor text;
    // The two hint lines under empty-state pictures; they swap in the dark skin.
    QColor hintTitle;
    QColor hintText;
    QColor line;
    // Placeholder texts of line edits.
    QColor placeholder;

    static SkinPalette forSkin(int skin);
    // The palette of the skin stored now.
    static SkinPalette current();
};
