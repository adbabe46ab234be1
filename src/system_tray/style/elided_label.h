#pragma once

#include <QLabel>

// A one-line label that keeps its whole text but, where the text is wider
// than the label, paints it cut with "…" and shows the whole of it as a tool
// tip (the main page's nickname has a fixed maximum width).
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // Asks for the whole text's width, up to the label's maximum width.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
