#pragma once

#include "shadow_widget.h"

#include <QString>

namespace Ui {
class LoginWidget;
}

// The window in which the user logs in: account and password, the two choices
// "记住密码" and "自动登录" kept in the settings store, the automatic login a
// few seconds after the first showing, and the blocking login of the session
// run on the pool. One login runs at a time. Lives until the process ends.
class LoginWidget : public ShadowWidget
{
    Q_OBJECT

public:
    explicit LoginWidget(QWidget* parent);
    ~LoginWidget() override;

    // Fills the form from the settings store, schedules the automatic login
    // when due and brings the window up on the login page. GUI thread.
    void startLogin();

    // True from the start of a login until its outcome has been handled.
    bool isLoginRunning() const { return loginRunning; }

    // Delay of the automatic login after the first showing; tests shorten it.
    static int autoLoginDelayMs;

signals:
    void sglLoginSuccess();
    void sglExit();
    // From the login job's pool thread.
    void sglLoginCompleted(bool success, const QString& errMsg);

private slots:
    void slotBtnClose();
    void slotBtnMinSize();
    void slotBtnShowPassword();
    void slotBtnLogin();
    void slotLoginCompleted(bool success, const QString& errMsg);

private:
    void connectLinks();

    Ui::LoginWidget* ui;
    QString defaultErrorText;
    // GUI thread only: set from the click to the handled outcome.
    bool loginRunning = false;
    bool loginSucceeded = false;
};
