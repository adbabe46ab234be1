#pragma once

#include "tool_widget.h"

#include <QString>

// The client's own tool tip: one bubble window for the whole process, shown at
// the pointer or centred under a control, its arrow pointing up at it. It stays
// until hide() or the next text. GUI thread.
class ToolTip : public ToolWidget
{
public:
    static void showText(const QString& text);
    static void showText(QWidget* widget, const QString& text);
    // Nothing when no tip was ever shown.
    static void hide();

    // The one tip; null before the first showText.
    static ToolTip* instance() { return _instance; }

    // The tip's size for `text`: the text's width in the tip font plus 40, by 55.
    static QSize sizeForText(const QString& text);

    ToolTip();
    ~ToolTip() override;

    void setText(const QString& text);
    QString currentText() const { return text; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    static ToolTip* tipFor(const QString& text);

    QString text;

    static ToolTip* _instance;
};
