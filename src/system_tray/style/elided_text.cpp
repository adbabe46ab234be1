#include "elided_text.h"

#include <QFontMetrics>
#include <QRect>
#include <QTextDocument>
#include <QToolTip>

namespace ElidedText {

QString shown(const QFontMetrics& metrics, const QString& text, int width, Qt::TextElideMode mode)
{
    return metrics.elidedText(text, mode, width);
}

bool showWhole(const QPoint& globalPos, const QFontMetrics& metrics, const QString& text, int width, QWidget* widget,
    const QRect& area, Qt::TextElideMode mode)
{
    if (shown(metrics, text, width, mode) == text) {
        QToolTip::hideText();
        return false;
    }
    QToolTip::showText(globalPos, toolTip(text), widget, area);
    return true;
}

QString toolTip(const QString& text)
{
    // Tool tips take anything that looks like markup as markup: hand them
    // rich text whose content is the escaped plain text.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace ElidedText
