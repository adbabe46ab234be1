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

    // Opens above and to the left of the mouse cursor, kept on the cursor's screen.
    void showMenu();
    // The top-left corner for a cursor at `cursor`, with the window's own size,
    // on the screen under the cursor.
    QPoint menuPosition(const QPoint& cursor) const;
    // The top-left corner of a menu of `size` for a cursor at `cursor`: above
    // and to the left of the cursor, moved only as far as it must to lie
    // wholly in `screen`.
    static QPoint menuPosition(const QPoint& cursor, const QSize& size, const QRect& screen);

signals:
    void sglPluginInstall();
    void sglCheckUpdate();
    void sglLogOut();
    void sglExit();

private:
    Ui::SystemTrayMenu* ui;
};
