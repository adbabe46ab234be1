// The automatic login, which fires at most once per process: a process of its
// own, on a fresh settings store (which reports both choices as set).
#include "login_widget.h"
#include "settings.h"
#include "test_env.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>

#include <gtest/gtest.h>

TEST(AutoLogin, AFreshStoreTicksBothAndTheEmptyFieldsLogNobodyIn)
{
    LoginWidget::autoLoginDelayMs = 200;
    LoginWidget login(nullptr);
    auto* button = login.findChild<QToolButton*>("btnLogin");
    login.startLogin();
    EXPECT_TRUE(login.findChild<QCheckBox*>("btnAutoLogin")->isChecked());
    EXPECT_TRUE(login.findChild<QCheckBox*>("btnRemember")->isChecked());
    EXPECT_TRUE(login.findChild<QLineEdit*>("lineEditAccount")->text().isEmpty());
    EXPECT_FALSE(button->isEnabled());

    ASSERT_TRUE(TestEnv::waitUntil([&] { return button->isEnabled(); }));
    EXPECT_FALSE(login.isLoginRunning());
    EXPECT_EQ(login.findChild<QStackedWidget*>("stackedWidget")->currentIndex(), 0);

    // A second showing schedules nothing more.
    login.startLogin();
    EXPECT_TRUE(button->isEnabled());
}
