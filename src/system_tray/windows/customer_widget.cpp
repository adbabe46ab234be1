/*
 * Fills a small contact card and connects its two buttons, one opening the chat link and the other
 * copying the support account.
 */
#include "customer_widget.h"
#include "ui_customer_widget.h"

#include "browser_link.h"
#include "platform/service_config.h"
#include "session.h"
#include "style.h"
#include "utils.h"
#include "wrapped_text.h"

CustomerWidget::CustomerWidget(QWidget* parent)
    : ToolWidget(parent, 16)
    , ui(new Ui::CustomerWidget)
{
    ui->setupUi(this);
    Style::setSkin(this, "customer_widget");
    ui->labCopyQQ->setText(QStringLiteral("QQ号码：  ") + ServiceConfig::value(ServiceConfig::SupportAccount));
    // The two hints wrap within the panel without leaving a character alone
    // on their last line.
    const QMargins margins = ui->wgtContent->layout()->contentsMargins();
    // The maximum width is used because the layout has not run yet in the constructor. A maximum
    // of 240 with side margins of 20 would leave 200 for the text.
    const int available = ui->wgtBack->maximumWidth() - margins.left() - margins.right();
    WrappedText::fit(ui->label, available);
    WrappedText::fit(ui->label_2, available);
    initButton();
}

CustomerWidget::~CustomerWidget()
{
    delete ui;
}

void CustomerWidget::initButton()
{
    // The address is read from the session at the click, so a later change is picked up.
    connect(ui->btnCustomerQQ, &QAbstractButton::clicked, this,
        [this] { BrowserLink::open(Session::instance()->getCustomerQQUrl(), this); });
    connect(ui->btnCopyQQ, &QAbstractButton::clicked, this, [this] {
        // Copies the bare account, without the prefix shown in the label.
        Utils::copyTextToClipboard(ServiceConfig::value(ServiceConfig::SupportAccount));
        hide();
    });
}
