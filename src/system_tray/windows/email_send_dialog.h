#pragma once

#include "shadow_dialog.h"

#include <QStringList>

namespace Ui {
class EmailSendDialog;
}

// Asks for an e-mail address and has the service send the render results of
// one or more tasks to it, one request per task. The last accepted address is
// offered again for the life of the process. GUI thread.
class EmailSendDialog : public ShadowDialog
{
    Q_OBJECT

public:
    explicit EmailSendDialog(QWidget* parent);
    ~EmailSendDialog() override;

    // Runs the dialog modally over the current main window.
    void sendEmail(const QStringList& taskIds);

    // An address worth sending (trimmed): any text with an "@"; the service
    // answers for the rest.
    static bool isValidAddress(const QString& address);

private slots:
    void slotSend();

private:
    void showError();

    Ui::EmailSendDialog* ui;
    QStringList taskIds;
    bool sending = false;

    static QString _rememberEmail;
};
