/*
 * Shows a pop-up menu beside the mouse cursor and turns a click on one of its buttons into a
 * signal. The constructor wires the buttons from one table, and showMenu() computes the corner
 * from the cursor's screen before the window appears.
 */
#include "system_tray_menu.h"

#include "style.h"
#include "translucent_window.h"
#include "ui_system_tray_menu.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

#include <algorithm>

SystemTrayMenu::SystemTrayMenu(QWidget* parent)
    : ShadowWidget(parent)
    , ui(new Ui::SystemTrayMenu)
{
    ui->setupUi(this);
    Style::setSkin(this, QStringLiteral("system_tray_menu"));
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    TranslucentWindow::shapeToPanel(this, ui->wgtBack, 10);

    const struct {
        QPushButton* button;
        void (SystemTrayMenu::*signal)();
        const char* icon;
    } entries[] = {
        { ui->btnPluginInstall, &SystemTrayMenu::sglPluginInstall, ":/images/menu_plugin_install.png" },
        { ui->btnCheckUpdate, &SystemTrayMenu::sglCheckUpdate, ":/images/menu_check_update.png" },
        { ui->btnLogOut, &SystemTrayMenu::sglLogOut, ":/images/menu_log_out.png" },
        { ui->btnExit, &SystemTrayMenu::sglExit, ":/images/menu_exit.png" },
    };
    for (const auto& entry : entries) {
        // Copied out of the table, since the lambda is called long after the table has gone out of
        // scope.
        const auto signal = entry.signal;
        connect(entry.button, &QPushButton::clicked, this, [this, signal] {
            // Hidden first, so the menu is already gone while the signal's receivers run, even if
            // one of them opens a dialog.
            hide();
            emit(this->*signal)();
        });
        entry.button->setIcon(QIcon(QString::fromLatin1(entry.icon)));
    }
}

SystemTrayMenu::~SystemTrayMenu()
{
    delete ui;
}

QPoint SystemTrayMenu::menuPosition(const QPoint& cursor) const
{
    QScreen* screen = QGuiApplication::screenAt(cursor);
    // The cursor's position may belong to no screen, for example in a gap between two monitors.
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    // The whole screen, panels included: beside a taskbar at the bottom the
    // menu keeps its place instead of rising above the taskbar's top.
    const QRect area = screen != nullptr ? screen->geometry() : QRect();
    return menuPosition(cursor, size(), area);
}

QPoint SystemTrayMenu::menuPosition(const QPoint& cursor, const QSize& size, const QRect& screen)
{
    // On a 1920x1080 screen a 160x200 menu for a cursor at (1900, 1060) gets (1745, 855) and stays
    // there. For a cursor at (50, 1060) x would be -105 and is raised to 0. QRect::right() is the
    // last pixel inside, hence the + 1 in the limits below.
    const QPoint corner(cursor.x() - size.width() + 5, cursor.y() - size.height() - 5);
    if (!screen.isValid())
        return corner;
    // Where the menu is larger than the screen its top-left corner stays visible.
    return QPoint(std::max(screen.left(), std::min(corner.x(), screen.right() + 1 - size.width())),
        std::max(screen.top(), std::min(corner.y(), screen.bottom() + 1 - size.height())));
}

void SystemTrayMenu::showMenu()
{
    move(menuPosition(QCursor::pos()));
    show();
}
