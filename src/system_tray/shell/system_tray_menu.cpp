#include "system_tray_menu.h"

#include "style.h"
#include "ui_system_tray_menu.h"

#include <QCursor>
#include <QIcon>

SystemTrayMenu::SystemTrayMenu(QWidget* parent)
    : ShadowWidget(parent)
    , ui(new Ui::SystemTrayMenu)
{
    ui->setupUi(this);
    Style::setSkin(this, QStringLiteral("system_tray_menu"));
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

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
        const auto signal = entry.signal;
        connect(entry.button, &QPushButton::clicked, this, [this, signal] {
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
    return { cursor.x() - width() + 5, cursor.y() - height() - 5 };
}

void SystemTrayMenu::showMenu()
{
    move(menuPosition(QCursor::pos()));
    show();
}
