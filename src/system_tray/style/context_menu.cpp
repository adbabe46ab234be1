/*
 * Builds a translucent, skinned pop-up menu in which each entry is a push button wrapped in a
 * widget action.
 */
#include "context_menu.h"

#include "style.h"
#include "translucent_window.h"

#include <QPushButton>
#include <QWidgetAction>

ContextMenu::ContextMenu(QWidget* parent)
    : QMenu(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    Style::setSkin(this, QStringLiteral("context_menu"));
    TranslucentWindow::shapeToPanel(this, this, 6);
}

ContextMenu::~ContextMenu() = default;

QWidgetAction* ContextMenu::appendItem(const QString& text)
{
    auto* action = new QWidgetAction(this);
    auto* button = new QPushButton(text, this);
    button->setCursor(Qt::PointingHandCursor);
    // The button takes the click itself, so the click is passed on as the action's triggered
    // signal. The menu's close is connected before the caller gets the action, so it runs ahead of
    // the caller's handler.
    connect(button, &QPushButton::clicked, action, &QAction::triggered);
    connect(action, &QAction::triggered, this, &QMenu::close);
    action->setDefaultWidget(button);
    addAction(action);
    return action;
}
