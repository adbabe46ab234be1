#pragma once

#include <QMenu>

class QWidgetAction;

// The client's frameless menu whose entries are push buttons in the skin's
// look. Callers make it on the stack without a parent, append their entries,
// connect each entry's triggered signal and run exec(QCursor::pos()); a click
// on an entry runs its handler and closes the menu.
class ContextMenu : public QMenu
{
public:
    explicit ContextMenu(QWidget* parent);
    ~ContextMenu() override;

    QWidgetAction* appendItem(const QString& text);
};
