#include "wrapped_text.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace WrappedText {

QStringList lines(const QFont& font, const QString& text, int width)
{
    // The layout of QPainter's word-wrapped text, which a plain label uses.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList result;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        result << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return result;
}

int width(const QFont& font, const QString& text, int available)
{
    const int count = lines(font, text, available).size();
    if (count < 2)
        return available;
    const auto sound = [&](int width) {
        const QStringList broken = lines(font, text, width);
        return broken.size() == count
            && std::all_of(broken.begin(), broken.end(), [](const QString& line) { return line.trimmed().size() > 1; });
    };
    const QFontMetrics metrics(font);
    static const QString punctuation = QStringLiteral("，。；：！？、,.;:!?");
    for (int at = text.size() - 2; at > 0; --at) {
        if (!punctuation.contains(text.at(at)))
            continue;
        const int before = int(std::ceil(metrics.horizontalAdvance(text.left(at + 1))));
        if (before <= available && sound(before))
            return before;
    }
    // The narrowest width that still takes no more lines.
    int narrow = 1;
    int wide = available;
    while (narrow < wide) {
        const int middle = (narrow + wide) / 2;
        if (lines(font, text, middle).size() > count)
            narrow = middle + 1;
        else
            wide = middle;
    }
    return wide;
}

void fit(QLabel* label, int available)
{
    label->ensurePolished();
    label->setMaximumWidth(width(label->font(), label->text(), available));
}

} // namespace WrappedText
