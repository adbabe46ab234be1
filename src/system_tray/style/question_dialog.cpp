#include "question_dialog.h"

#include "dialog_runner.h"
#include "style.h"
#include "translucent_window.h"
#include "ui_question_dialog.h"
#include "window_keys.h"
#include "wrapped_text.h"

#include <QPixmap>

QuestionDialog::QuestionDialog(QWidget* parent)
    : ShadowDialog(parent)
    , ui(new Ui::QuestionDialog)
{
    ui->setupUi(this);
    Style::setSkin(this, QStringLiteral("question_dialog"));
    setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    TranslucentWindow::veil(this, ui->wgtBack, 16);
    // Its veil dims the window beneath, rings included.
    setOutlined(false);
    ui->labIcon->setPixmap(QPixmap(QStringLiteral(":/images/warning_tip.png")));
    connect(ui->btnOk, &QToolButton::clicked, this, &QDialog::accept);
    connect(ui->btnCancel, &QToolButton::clicked, this, &QDialog::reject);
    connect(ui->btnClose, &QToolButton::clicked, this, &QDialog::reject);
    new WindowKeys(this, ui->btnOk);
}

QuestionDialog::~QuestionDialog()
{
    delete ui;
}

void QuestionDialog::setText(const QString& title, const QString& tipTitle, const QString& message)
{
    ui->labTitle->setText(title);
    ui->labTipTitle->setText(tipTitle);
    ui->labTipTitle->setVisible(!tipTitle.isEmpty());
    ui->labMsg->setText(message);
    // The message wraps beside the icon without leaving a character alone on
    // its last line, under the heading's left edge.
    QLayout* body = ui->wgtCenter->layout();
    const QMargins margins = body->contentsMargins();
    const int available = ui->wgtBack->maximumWidth() - margins.left() - margins.right() - ui->labIcon->maximumWidth()
        - body->spacing();
    WrappedText::fit(ui->labMsg, available);
    ui->labMsg->setMinimumWidth(ui->labMsg->maximumWidth());
    ui->wgtContent->layout()->setAlignment(ui->labMsg, Qt::AlignLeft);
}

bool QuestionDialog::question(const QString& title, const QString& tipTitle, const QString& message, QWidget* parent)
{
    QWidget* owner = DialogRunner::ownerFor(parent);
    QuestionDialog dialog(owner);
    dialog.setText(title, tipTitle, message);
    // A window wider than the panel is covered and dimmed; a narrower one gets
    // the dialog at its own size in its middle.
    if (owner && dialog.ui->wgtBack->width() < owner->width())
        dialog.setGeometry(DialogRunner::screenRect(owner));
    else
        DialogRunner::centreOn(dialog, owner);
    return DialogRunner::run(dialog, owner);
}
