#pragma once

#include <QString>
#include <QStringList>

class QFont;
class QLabel;

// Text that a label wraps onto several lines. Chinese text breaks between
// any two characters, so the last line may hold a single character alone; a
// somewhat narrower label breaks it where it reads better.
namespace WrappedText {

// The lines of text as a word-wrapping label of that width paints them; each
// "\n" starts a new line and is left out.
QStringList lines(const QFont& font, const QString& text, int width);
// The width, at most available, at which text takes as many lines as at
// available: the text breaks after its last punctuation mark where that
// keeps the number of lines, otherwise its lines are made as even as that
// number allows, so that no character stands alone on a line. A text of
// several paragraphs ("\n") gets the widest width, down to three quarters of
// available, at which no paragraph leaves a character alone, else available.
int width(const QFont& font, const QString& text, int available);
// The path with a line break after each separator ("/" or "\") at which
// a line that wide is full, so that a name breaks only when it is wider than
// a line by itself.
QString atSeparators(const QFont& font, const QString& path, int width);
// The text with a line break inside each word wider than a line by itself
// (a long file name), where its line is full; a word-wrapping label would
// let such a word run past its edge.
QString brokenWhereTooLong(const QFont& font, const QString& text, int width);
// Narrows a word-wrapping label in a place available pixels wide to that
// width, in the label's own font (the style sheet's, once polished).
void fit(QLabel* label, int available);

} // namespace WrappedText
