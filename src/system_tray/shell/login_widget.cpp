/*
 * Takes one login at a time from the form to its outcome, keeping the blocking part off the GUI
 * thread. startLogin fills the fields and may arm a timer that ends in slotBtnLogin, the same slot
 * the button uses. That slot stores the choices, shows the waiting page and posts the session call
 * to the pool; the answer is queued back to the GUI thread, where sglLoginCompleted leads to
 * slotLoginCompleted. loginRunning covers the stretch in between, and loginSucceeded, once set,
 * bars further logins.
 */
#include "login_widget.h"

#include "service_link.h"
#include "session.h"
#include "settings.h"
#include "spin_picture_widget.h"
#include "style.h"
#include "thread_pool.h"
#include "translucent_window.h"
#include "ui_login_widget.h"
#include "window_mover.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <glog/logging.h>

// Milliseconds, read when the timer is armed, so a change has to come before that startLogin call.
int LoginWidget::autoLoginDelayMs = 3000;

namespace {

const char* const kClientVersion = "5.0.0.1";
// Indexes into the form's stacked widget; they must follow the order of its pages.
const int kPageLogin = 0;
const int kPageInLogin = 1;
const int kPageError = 2;

} // namespace

LoginWidget::LoginWidget(QWidget* parent)
    : ShadowWidget(parent)
    , ui(new Ui::LoginWidget)
{
    ui->setupUi(this);
    // Kept before a failed login can overwrite the label; shown again when a failure brings no
    // message.
    defaultErrorText = ui->labErrMsg->text();
    Style::setSkin(this, QStringLiteral("login_widget"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    TranslucentWindow::shapeToPanel(this, ui->wgtBack, 20);
    ui->labClientVer->setText(QStringLiteral("当前版本 ") + QLatin1String(kClientVersion));

    connect(ui->btnClose, &QToolButton::clicked, this, &LoginWidget::slotBtnClose);
    connect(ui->btnMinSize, &QToolButton::clicked, this, &LoginWidget::slotBtnMinSize);
    ui->lineEditAccount->setPlaceholderText(QStringLiteral("手机号"));
    ui->lineEditPassword->setPlaceholderText(QStringLiteral("密码"));
    ui->lineEditPassword->setEchoMode(QLineEdit::Password);
    ui->btnShowPassword->setIcon(QIcon(QStringLiteral(":/images/password_hide.png")));
    connect(ui->btnShowPassword, &QToolButton::clicked, this, &LoginWidget::slotBtnShowPassword);
    connect(ui->btnLogin, &QToolButton::clicked, this, &LoginWidget::slotBtnLogin);
    connectLinks();
    connect(ui->btnBackLogin, &QToolButton::clicked, this, [this] { ui->stackedWidget->setCurrentIndex(kPageLogin); });
    connect(this, &LoginWidget::sglLoginCompleted, this, &LoginWidget::slotLoginCompleted);

    ui->wgtAnimate->spinPicture(QPixmap(QStringLiteral(":/images/logo_tamsel.png")));
    // The frameless window drags by its background.
    new WindowMover(this);
}

LoginWidget::~LoginWidget()
{
    delete ui;
}

// Addresses that come from the session are read at the click, not at construction, so they are the
// ones it holds by then.
void LoginWidget::connectLinks()
{
    connect(ui->btnUserNotice, &QToolButton::clicked, this, [this] {
        ServiceLink::open(ServiceLink::webPage(QStringLiteral("/index/index/price#clientUserNoice")), this);
    });
    connect(ui->btnRegister, &QToolButton::clicked, this,
        [this] { ServiceLink::open(ServiceLink::webPage(QStringLiteral("/member/passport/signin")), this); });
    connect(ui->btnForget, &QToolButton::clicked, this,
        [this] { ServiceLink::open(Session::instance()->getPasswordForgetUrl(), this); });
}

void LoginWidget::startLogin()
{
    // Turns true when an automatic login is scheduled, not at the first call, so a process
    // schedules at most one.
    static bool firstCall = false;
    Settings* settings = Settings::instance();
    // A login under way keeps its page and fields; the window only comes forward.
    if (!loginRunning) {
        ui->btnAutoLogin->setChecked(settings->isAutoLogin());
        ui->btnRemember->setChecked(settings->isRememberPassword());
        if (ui->btnRemember->isChecked()) {
            ui->lineEditAccount->setText(settings->getLoginNumber());
            ui->lineEditPassword->setText(settings->getPassword());
        }
        if (ui->btnAutoLogin->isChecked() && !firstCall
            && !QCoreApplication::arguments().contains(QStringLiteral("restart"))) {
            // The button is locked while the timer runs; the timer calls the slot directly, so the
            // lock does not stop it.
            ui->btnLogin->setEnabled(false);
            firstCall = true;
            QTimer::singleShot(autoLoginDelayMs, Qt::CoarseTimer, this, [this] {
                LOG(INFO) << "开始自动登录";
                slotBtnLogin();
                ui->btnLogin->setEnabled(true);
            });
        }
        ui->stackedWidget->setCurrentIndex(kPageLogin);
    }
    // Undoes a minimise, which show() alone would keep.
    setWindowState(Qt::WindowNoState);
    show();
    raise();
    activateWindow();
    if (ui->stackedWidget->currentIndex() == kPageLogin)
        ui->lineEditAccount->setFocus();
}

void LoginWidget::slotBtnLogin()
{
    // One login at a time, and none once one has succeeded.
    if (loginRunning || loginSucceeded)
        return;
    const QString account = ui->lineEditAccount->text();
    const QString password = ui->lineEditPassword->text();
    if (account.isEmpty() || password.isEmpty())
        return;

    // Stored before the outcome is known, so a failed login keeps these choices too.
    Settings* settings = Settings::instance();
    settings->setAutoLogin(ui->btnAutoLogin->isChecked());
    settings->setRememberPassword(ui->btnRemember->isChecked());
    settings->setLoginNumber(account);
    // The password stays on the machine only when the user asked for it.
    settings->setPassword(ui->btnRemember->isChecked() ? password : QString());

    // Set before the delay, so that a second click within those 100 ms is turned away.
    loginRunning = true;
    ui->stackedWidget->setCurrentIndex(kPageInLogin);
    QTimer::singleShot(100, Qt::PreciseTimer, this, [this, account, password] {
        // The answer comes back through the application object: a window that
        // has gone meanwhile is simply not told.
        QPointer<LoginWidget> window(this);
        // The job works on copies. The window pointer is tested and used only back on the GUI
        // thread, where the widget is also destroyed, so it cannot vanish between the test and the
        // emit.
        ThreadPool::instance()->post([window, account, password] {
            QString errorMsg;
            const bool success = Session::instance()->login(account, password, errorMsg);
            QMetaObject::invokeMethod(qApp, [window, success, errorMsg] {
                if (window)
                    emit window->sglLoginCompleted(success, errorMsg);
            }, Qt::QueuedConnection);
        });
    });
}

void LoginWidget::slotLoginCompleted(bool success, const QString& errMsg)
{
    // Cleared before sglLoginSuccess goes out, so its receivers already see isLoginRunning() as
    // false.
    loginRunning = false;
    if (success) {
        loginSucceeded = true;
        emit sglLoginSuccess();
        return;
    }
    ui->labErrMsg->setText(errMsg.isEmpty() ? defaultErrorText : errMsg);
    ui->stackedWidget->setCurrentIndex(kPageError);
}

void LoginWidget::slotBtnShowPassword()
{
    // The field's echo mode is the only record of the state; the icon is chosen for the state
    // after the switch.
    const bool shown = ui->lineEditPassword->echoMode() == QLineEdit::Normal;
    ui->lineEditPassword->setEchoMode(shown ? QLineEdit::Password : QLineEdit::Normal);
    ui->btnShowPassword->setIcon(
        QIcon(shown ? QStringLiteral(":/images/password_hide.png") : QStringLiteral(":/images/password_show.png")));
}

void LoginWidget::slotBtnClose()
{
    hide();
    emit sglExit();
}

void LoginWidget::slotBtnMinSize()
{
    setWindowState(Qt::WindowMinimized);
}
