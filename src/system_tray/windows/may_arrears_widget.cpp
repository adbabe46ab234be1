/*
 * Wires the notice's two buttons: one closes it, the other asks the session for the recharge
 * address at each click, so no address is kept here.
 */
#include "may_arrears_widget.h"
#include "ui_may_arrears_widget.h"

#include "session.h"
#include "style.h"
#include "browser_link.h"

MayArrearsWidget::MayArrearsWidget(QWidget* parent)
    : ToolWidget(parent, 16)
    , ui(new Ui::MayArrearsWidget)
{
    ui->setupUi(this);
    Style::setSkin(this, "may_arrears_widget");
    connect(ui->btnIgnore, &QAbstractButton::clicked, this, &QWidget::close);
    connect(ui->btnRecharge, &QAbstractButton::clicked, this,
        [this] { BrowserLink::open(Session::instance()->getRechargeUrl(), this); });
}

MayArrearsWidget::~MayArrearsWidget()
{
    delete ui;
}
