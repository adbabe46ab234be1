// The automatic login, which fires at most once per process: a process of its
// own, on a fresh settings store (which reports both choices as set). The
// program runs twice: as it is, and with "restart" among its arguments, as
// the client does after a restart through the launcher.
#include "login_widget.h"
#include "settings.h"
#include "test_env.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>

#include <gtest/gtest.h>

bool restarted()
{
    return QCoreApplication::arguments().contains("restart");
}

TEST(AutoLogin, AFreshStoreTicksBothAndTheEmptyFieldsLogNobodyIn)
{
    if (restarted())
        GTEST_SKIP() << "the restarted client logs in by hand";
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

TEST(AutoLogin, NoneAfterARestart)
{
    if (!restarted())
        GTEST_SKIP() << "only with \"restart\" among the arguments";
    LoginWidget::autoLoginDelayMs = 50;
    LoginWidget login(nullptr);
    auto* button = login.findChild<QToolButton*>("btnLogin");
    for (int showing = 0; showing < 2; ++showing) {
        login.startLogin();
        EXPECT_TRUE(login.findChild<QCheckBox*>("btnAutoLogin")->isChecked());
        EXPECT_TRUE(button->isEnabled());
    }
}
