/*
 * Shows a modal message box over its owner and reports whether it was accepted. The static info,
 * warning and error differ only in their icon and meet in run(), which finds the owner, fills a
 * dialog on the stack, places it and blocks until it closes. With an owner the dialog covers the
 * owner's whole rectangle, and the panel wgtBack lies within it.
 */
#include "message_dialog.h"

#include "dialog_runner.h"
#include "style.h"
#include "translucent_window.h"
#include "ui_message_dialog.h"
#include "window_keys.h"
#include "wrapped_text.h"

#include <QFontMetrics>
#include <QPixmap>

namespace {
const char* const kAcknowledged = "我已知晓";
}

MessageDialog::MessageDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::MessageDialog)
{
    ui->setupUi(this);
    Style::setSkin(this, QStringLiteral("message_dialog"));
    setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    TranslucentWindow::veil(this, ui->wgtBack, 16);
    // The close button and btnSub both reject, so the callers get false for either; btnOk is the
    // button that gives true.
    connect(ui->btnClose, &QToolButton::clicked, this, &QDialog::reject);
    connect(ui->btnOk, &QToolButton::clicked, this, &QDialog::accept);
    connect(ui->btnSub, &QToolButton::clicked, this, &QDialog::reject);
    new WindowKeys(this, ui->btnOk);
}

MessageDialog::~MessageDialog()
{
    delete ui;
}

void MessageDialog::setText(const QString& title, const QString& content)
{
    ui->labTitle->setText(title);
    // Measured in the font the sheet gives the label, not the default one.
    ui->labContent->ensurePolished();
    // Measures the content as a single line, before any breaks are put in. With a panel 400 wide,
    // a text of 300 is centred, while one of 380 is over the limit of 360 and starts at the top
    // left.
    const int textWidth = QFontMetrics(ui->labContent->font()).horizontalAdvance(content);
    if (textWidth < ui->wgtBack->width() - 40)
        ui->labContent->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    else
        ui->labContent->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QLayout* texts = ui->wgtContent->layout();
    const QMargins margins = texts->contentsMargins();
    // Counted from the panel's maximum width, not its present one: 400 with margins of 20 on each
    // side leaves 360 for the text.
    const int available = ui->wgtBack->maximumWidth() - margins.left() - margins.right();
    // A folder's long name breaks where its line is full, rather than run
    // past the panel.
    ui->labContent->setText(WrappedText::brokenWhereTooLong(ui->labContent->font(), content, available));
    // A wrapped text leaves no character alone on its last line, in the
    // middle of the panel.
    WrappedText::fit(ui->labContent, available);
    // With its minimum equal to its maximum the label has one fixed width, so the layout can only
    // place it, in the middle, and not stretch it.
    ui->labContent->setMinimumWidth(ui->labContent->maximumWidth());
    texts->setAlignment(ui->labContent, Qt::AlignHCenter);
}

void MessageDialog::setOperationText(const QString& operationText)
{
    // The acknowledgement changes buttons. Alone, it sits on btnOk and pressing it gives true;
    // beside an operation it sits on btnSub and gives false, so that true then means the user
    // chose the operation.
    if (operationText.isEmpty()) {
        ui->btnSub->hide();
        // The constant is a plain char string, so it is decoded as UTF-8 explicitly.
        ui->btnOk->setText(QString::fromUtf8(kAcknowledged));
    } else {
        ui->btnSub->setText(QString::fromUtf8(kAcknowledged));
        ui->btnSub->show();
        ui->btnOk->setText(operationText);
    }
}

void MessageDialog::setImage(const QString& path)
{
    ui->labIcon->setPixmap(QPixmap(path));
}

bool MessageDialog::info(const QString& title, const QString& content, QWidget* parent, const QString& operationText)
{
    return run(QStringLiteral(":/images/info_tip.png"), title, content, parent, operationText);
}

bool MessageDialog::warning(const QString& title, const QString& content, QWidget* parent, const QString& operationText)
{
    return run(QStringLiteral(":/images/warning_tip.png"), title, content, parent, operationText);
}

bool MessageDialog::error(const QString& title, const QString& content, QWidget* parent, const QString& operationText)
{
    return run(QStringLiteral(":/images/error_tip.png"), title, content, parent, operationText);
}

bool MessageDialog::run(
    const QString& icon, const QString& title, const QString& content, QWidget* parent, const QString& operationText)
{
    // May still be null, when neither a parent nor a main window is there; the placing below and
    // DialogRunner::run both allow for that.
    QWidget* owner = DialogRunner::ownerFor(parent);
    MessageDialog dialog(owner);
    // Filled before it is placed, since centring goes by the size the dialog has at that moment.
    dialog.setText(title, content);
    dialog.setImage(icon);
    dialog.setOperationText(operationText);
    // Over the owner, so that the backdrop dims it; alone, at the dialog's own size.
    if (owner)
        dialog.setGeometry(DialogRunner::screenRect(owner));
    else
        DialogRunner::centreOn(dialog, nullptr);
    return DialogRunner::run(dialog, owner);
}
