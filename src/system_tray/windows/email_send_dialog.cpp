#include "email_send_dialog.h"

#include "functions.h"
#include "message_dialog.h"
#include "session.h"
#include "style.h"
#include "translucent_window.h"
#include "ui_email_send_dialog.h"
#include "window_keys.h"

#include <QTimer>

QString EmailSendDialog::_rememberEmail;

EmailSendDialog::EmailSendDialog(QWidget* parent)
    : ShadowDialog(parent)
    , ui(new Ui::EmailSendDialog)
{
    ui->setupUi(this);
    Style::setSkin(this, QStringLiteral("email_send_dialog"));
    setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    TranslucentWindow::veil(this, ui->wgtBack, 16);
    // Its veil dims the window beneath, rings included.
    setOutlined(false);
    connect(ui->btnClose, &QToolButton::clicked, this, &QDialog::reject);
    connect(ui->btnCancel, &QToolButton::clicked, this, &QDialog::reject);
    connect(ui->btnSend, &QToolButton::clicked, this, &EmailSendDialog::slotSend, Qt::DirectConnection);
    // The line keeps its room so that the card does not jump when it shows.
    QSizePolicy keepRoom = ui->labErrMsg->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    ui->labErrMsg->setSizePolicy(keepRoom);
    ui->labErrMsg->hide();
    ui->lineEdit->setContextMenuPolicy(Qt::CustomContextMenu);
    new WindowKeys(this, ui->btnSend);
}

EmailSendDialog::~EmailSendDialog()
{
    delete ui;
}

void EmailSendDialog::sendEmail(const QStringList& ids)
{
    taskIds = ids;
    ui->lineEdit->setText(_rememberEmail);
    ui->lineEdit->setFocus();
    if (QWidget* owner = Functions::getCurrentMainWidget())
        setGeometry(owner->geometry());
    exec();
}

bool EmailSendDialog::isValidAddress(const QString& address)
{
    return address.contains(QLatin1Char('@'));
}

void EmailSendDialog::slotSend()
{
    // Each request waits in a local event loop: a second press must not start
    // the list again while the first run is under way.
    if (sending)
        return;
    // Sent as typed: the service judges the rest of the address.
    const QString address = ui->lineEdit->text();
    if (!isValidAddress(address)) {
        showError();
        return;
    }
    _rememberEmail = address;
    sending = true;
    ui->btnSend->setEnabled(false);
    for (const QString& taskId : qAsConst(taskIds)) {
        QString error;
        if (!Session::instance()->sendRenderResultToEmail(error, taskId, address)) {
            sending = false;
            ui->btnSend->setEnabled(true);
            MessageDialog::error(QStringLiteral("发送失败"), error);
            return;
        }
    }
    sending = false;
    ui->btnSend->setEnabled(true);
    MessageDialog::info(QStringLiteral("发送成功"), QStringLiteral("已设置将任务结果发送到 %1").arg(address));
    reject();
}

void EmailSendDialog::showError()
{
    ui->labErrMsg->setText(QStringLiteral("发送失败，请检查邮箱是否正确。"));
    ui->labErrMsg->show();
    QTimer::singleShot(2000, this, [this] { ui->labErrMsg->hide(); });
}
