#include "dialog_runner.h"

#include "main_widget_locator.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QWidget* DialogRunner::ownerFor(QWidget* parent)
{
    return parent ? parent : MainWidgetLocator::currentMainWidget();
}

QRect DialogRunner::screenRect(QWidget* owner)
{
    return QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
}

void DialogRunner::centreOn(QDialog& dialog, QWidget* owner)
{
    QRect area;
    if (owner)
        area = screenRect(owner);
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    dialog.move(area.x() + (area.width() - dialog.width()) / 2, area.y() + (area.height() - dialog.height()) / 2);
}

bool DialogRunner::run(QDialog& dialog, QWidget* owner)
{
    if (owner) {
        QWidget* window = owner->window();
        if (window->isMinimized())
            window->showNormal();
        window->show();
        window->activateWindow();
    }
    // An open pop-up (客服's, whose link just failed) holds the keyboard and
    // the mouse: it would take the box's Enter, and its first click only
    // closes the pop-up. A box closes it, as a menu closes under one.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (!popup->close())
            popup->hide();
    }
    return dialog.exec() != 0;
}
