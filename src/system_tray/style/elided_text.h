#pragma once

#include <QString>
#include <Qt>

class QFontMetrics;
class QPoint;
class QRect;
class QWidget;

// One line of text from outside (a scene's name, a camera, a nickname) in a
// place of fixed width: cut with "…" where it does not fit, the whole of it
// then shown as a tool tip, and always shown as written, never as markup.
namespace ElidedText {

// What fits into width pixels, cut at the end or where mode says.
QString shown(const QFontMetrics& metrics, const QString& text, int width, Qt::TextElideMode mode = Qt::ElideRight);
// Shows the whole text as a tool tip at the pointer when it did not fit into
// width pixels, and hides any tool tip otherwise; returns whether it showed
// one. area is the widget's rectangle that the tip belongs to.
bool showWhole(const QPoint& globalPos, const QFontMetrics& metrics, const QString& text, int width, QWidget* widget,
    const QRect& area, Qt::TextElideMode mode = Qt::ElideRight);
// A tool tip's text that shows text as written, never as markup.
QString toolTip(const QString& text);

} // namespace ElidedText
