#include "wrapped_text.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace WrappedText {

namespace {

// Marks after which a line may end, and which do not count as a line's text.
const QString& punctuation()
{
    static const QString marks = QStringLiteral("，。；：！？、”’）》」』】,.;:!?)");
    return marks;
}

// A line that holds at most one character besides punctuation ("败。").
bool alone(const QString& line)
{
    int characters = 0;
    for (const QChar c : line)
        characters += !c.isSpace() && !punctuation().contains(c);
    return characters < 2;
}

// The lines of a paragraph wrapped in that mode; `overflows`, when given,
// tells whether a line is wider than the width (a word that fits no line).
QStringList paragraphLines(const QFont& font, const QString& text, int width,
    QTextOption::WrapMode mode = QTextOption::WordWrap, bool* overflows = nullptr)
{
    // The layout of QPainter's word-wrapped text, which a plain label uses.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(mode);
    layout.setTextOption(option);
    QStringList result;
    if (overflows)
        *overflows = false;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        result << text.mid(line.textStart(), line.textLength());
        if (overflows && line.naturalTextWidth() > width)
            *overflows = true;
    }
    layout.endLayout();
    return result;
}

// The paragraph takes count lines at that width, none of them a single character.
bool sound(const QFont& font, const QString& paragraph, int width, int count)
{
    const QStringList broken = paragraphLines(font, paragraph, width);
    return broken.size() == count && std::none_of(broken.begin(), broken.end(), alone);
}

int paragraphWidth(const QFont& font, const QString& text, int available)
{
    const int count = paragraphLines(font, text, available).size();
    if (count < 2)
        return available;
    const QFontMetrics metrics(font);
    for (int at = text.size() - 2; at > 0; --at) {
        if (!punctuation().contains(text.at(at)))
            continue;
        const int before = int(std::ceil(metrics.horizontalAdvance(text.left(at + 1))));
        if (before <= available && sound(font, text, before, count))
            return before;
    }
    // The narrowest width that still takes no more lines.
    int narrow = 1;
    int wide = available;
    while (narrow < wide) {
        const int middle = (narrow + wide) / 2;
        if (paragraphLines(font, text, middle).size() > count)
            narrow = middle + 1;
        else
            wide = middle;
    }
    return wide;
}

} // namespace

QStringList lines(const QFont& font, const QString& text, int width)
{
    QStringList result;
    for (const QString& paragraph : text.split(QLatin1Char('\n')))
        result << paragraphLines(font, paragraph, width);
    return result;
}

int width(const QFont& font, const QString& text, int available)
{
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    if (paragraphs.size() == 1)
        return paragraphWidth(font, text, available);
    // One label width serves all paragraphs: the widest, down to three
    // quarters of the room, at which none leaves a character alone, even if
    // one of them takes a line more.
    for (int width = available; width >= available * 3 / 4; --width) {
        const bool anyAlone = std::any_of(paragraphs.begin(), paragraphs.end(), [&](const QString& paragraph) {
            const QStringList broken = paragraphLines(font, paragraph, width);
            return broken.size() > 1 && std::any_of(broken.begin(), broken.end(), alone);
        });
        if (!anyAlone)
            return width;
    }
    return available;
}

QString atSeparators(const QFont& font, const QString& path, int width)
{
    // The names, each with the separator that follows it.
    QStringList names;
    int start = 0;
    for (int at = 0; at < path.size(); ++at) {
        if (path.at(at) == QLatin1Char('/') || path.at(at) == QLatin1Char('\\')) {
            names << path.mid(start, at + 1 - start);
            start = at + 1;
        }
    }
    if (start < path.size())
        names << path.mid(start);
    QString result;
    QString line;
    for (const QString& name : names) {
        if (!line.isEmpty() && paragraphLines(font, line + name, width).size() > 1) {
            result += line + QLatin1Char('\n');
            line.clear();
        }
        line += name;
    }
    return result + line;
}

QString brokenWhereTooLong(const QFont& font, const QString& text, int width)
{
    QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (QString& paragraph : paragraphs) {
        bool overflows = false;
        paragraphLines(font, paragraph, width, QTextOption::WordWrap, &overflows);
        if (overflows)
            paragraph = paragraphLines(font, paragraph, width, QTextOption::WrapAtWordBoundaryOrAnywhere)
                            .join(QLatin1Char('\n'));
    }
    return paragraphs.join(QLatin1Char('\n'));
}

void fit(QLabel* label, int available)
{
    label->ensurePolished();
    label->setMaximumWidth(width(label->font(), label->text(), available));
}

} // namespace WrappedText
