#include "login_widget.h"

int LoginWidget::autoLoginDelayMs = 3000;

LoginWidget::LoginWidget(QWidget* parent)
    : ShadowWidget(parent)
    , ui(nullptr)
{
}

LoginWidget::~LoginWidget() = default;

void LoginWidget::startLogin()
{
    show();
}

void LoginWidget::slotBtnClose() {}
void LoginWidget::slotBtnMinSize() {}
void LoginWidget::slotBtnShowPassword() {}
void LoginWidget::slotBtnLogin() {}
void LoginWidget::slotLoginCompleted(bool, const QString&) {}
void LoginWidget::connectLinks() {}
