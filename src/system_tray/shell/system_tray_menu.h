#pragma once

#include "shadow_widget.h"

namespace Ui {
class SystemTrayMenu;
}

// The tray icon's own pop-up menu, drawn in the client's skin: plug-in
// repair, update check, switch account and exit. It only reports the choice,
// after hiding itself. GUI thread.
class SystemTrayMenu : public ShadowWidget
{
    Q_OBJECT

public:
    explicit SystemTrayMenu(QWidget* parent);
    ~SystemTrayMenu() override;

    // Opens above and to the left of the mouse cursor.
    void showMenu();
    // The top-left corner for a cursor at `cursor`, with the window's own size.
    QPoint menuPosition(const QPoint& cursor) const;

signals:
    void sglPluginInstall();
    void sglCheckUpdate();
    void sglLogOut();
    void sglExit();

private:
    Ui::SystemTrayMenu* ui;
};
