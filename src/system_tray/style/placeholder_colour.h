#pragma once

#include <QObject>

class QWidget;

// Keeps the placeholder texts of a window's line edits in the skin's muted
// colour. The style sheets' text colour would otherwise reach the placeholder
// too (at half strength), so that a hint reads like something typed. GUI thread.
class PlaceholderColour : public QObject
{
public:
    // Every line edit under window, once each; again after a skin change is harmless.
    static void apply(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PlaceholderColour(QObject* parent);
    static void enforce(QWidget* edit);
};
