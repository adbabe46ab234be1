#include "user_detail_widget.h"

UserDetailWidget* UserDetailWidget::instance()
{
    static UserDetailWidget* const one = new UserDetailWidget();
    return one;
}

UserDetailWidget::UserDetailWidget()
    : ToolWidget(nullptr, 16)
{
}

void UserDetailWidget::setUserDetail(const UserDetail&) {}

void UserDetailWidget::showWindow(int x, int y)
{
    move(x, y);
    show();
}
