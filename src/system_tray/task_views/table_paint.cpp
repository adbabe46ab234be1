/*
 * Derives the table's fonts from a caller's font and its default text colour from the skin
 * setting, which is read again at each call.
 */
#include "table_paint.h"

#include "style_settings.h"

namespace TablePaint {

QFont font(const QFont& base, int pixelSize, bool bold)
{
    QFont font(base);
    // The weight is chosen through the family name; base's other attributes stay.
    font.setFamily(bold ? QStringLiteral("Alibaba PuHuiTi 2.0 75 SemiBold") : QStringLiteral("Alibaba PuHuiTi 2.0 55 Regular"));
    font.setPixelSize(pixelSize);
    return font;
}

bool darkSkin()
{
    return StyleSettings::skin() == 1;
}

QString defaultTextColour()
{
    return darkSkin() ? QStringLiteral("#FFFFFF") : QStringLiteral("#243A59");
}

} // namespace TablePaint
