#pragma once

#include <QLabel>

// A one-line label for text from outside (a scene's name, a camera, a
// nickname): shown as written, never as markup. Where the text is wider than
// the label it is painted cut with "…", and the whole of it is the tool tip.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The whole text's width, up to the label's maximum width.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as the label paints it at its current width.
    QString shownText() const;
    // Where a text too wide is cut; at its end unless set.
    void setElideMode(Qt::TextElideMode mode);
    // A text no wider than longestWhole is never cut: the label does not
    // shrink below it (nor below its own text, where that is narrower). Only
    // longer texts give way to the window's width.
    void setLongestWhole(const QString& longestWhole);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode elideMode = Qt::ElideRight;
    QString longestWhole;
};
