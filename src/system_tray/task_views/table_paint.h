#pragma once

#include <QFont>
#include <QString>

class QPainter;

// The fonts and skin colours that the task table's painting shares.
namespace TablePaint {

// The painter's font in the regular (or semibold) face at a pixel size.
QFont font(const QFont& base, int pixelSize, bool bold = false);
bool darkSkin();
// The default text colour: white in the dark skin, "#243A59" otherwise.
QString defaultTextColour();

} // namespace TablePaint
