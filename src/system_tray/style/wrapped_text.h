#pragma once

#include <QString>
#include <QStringList>

class QFont;
class QLabel;

// Text that a label wraps onto several lines. Chinese text breaks between
// any two characters, so the last line may hold a single character alone; a
// somewhat narrower label breaks it where it reads better.
namespace WrappedText {

// The lines of text as a word-wrapping label of that width paints them.
QStringList lines(const QFont& font, const QString& text, int width);
// The width, at most available, at which text takes as many lines as at
// available: the text breaks after its last punctuation mark where that
// keeps the number of lines, otherwise its lines are made as even as that
// number allows, so that no character stands alone on a line.
int width(const QFont& font, const QString& text, int available);
// Narrows a word-wrapping label in a place available pixels wide to that
// width, in the label's own font (the style sheet's, once polished).
void fit(QLabel* label, int available);

} // namespace WrappedText
