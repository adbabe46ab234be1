#pragma once

class QListWidget;
class QPainter;
class QWidget;

// The parts of the main page that are painted by hand rather than by the sheets.
namespace MainPagePainter {

// The window's background for `skin`: the menu panel's picture (default), the
// whole window's and the panel's pictures (fresh), nothing (dark); their
// corners rounded by `radius`.
void paintBackground(QWidget* page, int skin, int radius);

// The fresh skin's white glow at the right edge of the current menu row;
// painted on `panel`, which holds `list`.
void paintMenuGlow(QWidget* panel, const QListWidget* list);

// A red round badge with `count` centred on the top-right corner of `button`,
// painted on `container`, which holds it.
void paintCountBadge(QWidget* container, const QWidget* button, int count);

} // namespace MainPagePainter
