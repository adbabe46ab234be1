/*
 * Watches one window's key presses and turns plain Return, Enter and Escape into button clicks.
 */
#include "window_keys.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QWidget>

WindowKeys::WindowKeys(QWidget* window, QAbstractButton* enterButton, QAbstractButton* escapeButton)
    : QObject(window)
    , enterButton(enterButton)
    , escapeButton(escapeButton)
{
    window->installEventFilter(this);
}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries KeypadModifier, so that one is ignored; Ctrl+Enter is not
    // plain and passes through.
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    QAbstractButton* button = nullptr;
    if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter))
        button = enterButton;
    else if (plain && key->key() == Qt::Key_Escape)
        button = escapeButton;
    // Null also covers a button destroyed meanwhile, since QPointer resets itself.
    if (button == nullptr || !button->isVisible() || !button->isEnabled())
        return QObject::eventFilter(watched, event);
    // A held key clicks once; its repeats are swallowed.
    if (!key->isAutoRepeat())
        button->click();
    return true;
}
