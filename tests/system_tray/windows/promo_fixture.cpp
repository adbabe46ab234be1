/*
 * Keeps style settings in memory for the tests, and logs the process's session in with the account
 * of a session world it owns.
 */
#include "promo_fixture.h"

#include "session.h"
#include "style.h"
#include "style_settings.h"

void PromoTest::SetUp()
{
    StyleSettings::useMemory();
    Style::initResources();
}

LoggedInWorld::LoggedInWorld(const SessionWorld::Tune& tune)
    : standin(std::make_unique<SessionWorld>(tune))
{
    const render_standin::AccountConfig& account = standin->account();
    QString errorMsg;
    EXPECT_TRUE(Session::instance()->login(account.phone, account.password, errorMsg)) << errorMsg.toStdString();
}
