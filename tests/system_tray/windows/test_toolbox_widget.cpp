#include "plugin_manager.h"
#include "session_world.h"
#include "settings.h"
#include "toolbox_widget.h"
#include "window_test_support.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QLabel>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>

namespace {

// A logged-in account of the stand-in whose balance and level the test changes
// mid-run; the plug-in manager reads the same session as the page.
class ToolboxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(world.loginDefault());
        PluginManager::setAccountSource(PluginManager::AccountSource::of(&world.session()));
    }
    // The source was made from a pointer to this fixture's session, so it is emptied before the
    // session is destroyed.
    void TearDown() override { PluginManager::setAccountSource({}); }

    void setAccount(double balance, int level)
    {
        const QJsonObject change{ { "userId", world.account().userId }, { "balance", balance }, { "vipLevel", level } };
        ASSERT_EQ(standinRequest(world.service().addresses().webBase(), "POST", "/__account",
                      QJsonDocument(change).toJson()),
            200);
        int interval = 0;
        // The POST reaches only the service; this sync brings the new balance and level into the
        // session before anything reads them.
        ASSERT_TRUE(world.session().syncAssetOnce(interval));
        ASSERT_FLOAT_EQ(world.session().getUserBalance(), float(balance));
    }

    // The page as it shows now, and what the plug-in is told.
    struct Seen
    {
        bool enabled;
        QString text;
        bool stamp;
        bool pluginShows;
        QString reason;
    };
    Seen look()
    {
        // A widget already visible gets no show event from show(), so it is hidden first.
        // isVisible() on the label also needs the page itself on show.
        page.hide();
        page.show();
        Seen seen{ button()->isEnabled(), button()->text(), page.findChild<QLabel*>("labStatus")->isVisible(), false,
            QString() };
        seen.pluginShows = PluginManager::showMax3DFactory(seen.reason);
        return seen;
    }
    QToolButton* button() { return page.findChild<QToolButton*>("btnOpen"); }

    SessionWorld world;
    ToolboxWidget page{ nullptr };
};

const QString kNotEntitled = "余额不足50且不是黄金会员, 无法开启工具箱";

TEST_F(ToolboxTest, EntitlementIsOneRuleForThePageAndThePluginsQuery)
{
    Settings::instance()->setMax3DFactoryClosed(false);
    // Either condition is enough: 50 exactly passes at level 1, and levels 2 and 3 pass even at 0
    // or -5. The last row repeats the first, so the entitlement must also be withdrawn after it
    // was granted.
    const struct
    {
        double balance;
        int level;
        bool entitled;
    } cases[] = { { 49.99, 1, false }, { 50, 1, true }, { 0, 2, true }, { -5, 3, true }, { 49.99, 1, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.balance << " level " << c.level);
        setAccount(c.balance, c.level);
        const Seen seen = look();
        EXPECT_EQ(seen.enabled, c.entitled);
        EXPECT_EQ(seen.text, c.entitled ? "停止使用" : "开启工具箱");
        EXPECT_EQ(seen.stamp, c.entitled);
        EXPECT_EQ(seen.pluginShows, c.entitled);
        EXPECT_EQ(seen.reason, c.entitled ? QString() : kNotEntitled);
    }

    // The world's session stays logged in; only the source is emptied. The last case already left
    // the button disabled, so the reason is what tells logged out from not entitled.
    PluginManager::setAccountSource({});
    const Seen loggedOut = look();
    EXPECT_FALSE(loggedOut.enabled);
    EXPECT_EQ(loggedOut.reason, "请先登录Vantrel客户端");
}

TEST_F(ToolboxTest, TheSwitchStoresTheChoiceThatThePluginIsToldNext)
{
    // An entitled account, so the switch alone decides the answers below.
    setAccount(50, 1);
    Settings::instance()->setMax3DFactoryClosed(false);
    ASSERT_EQ(look().text, "停止使用");

    button()->click();
    EXPECT_TRUE(Settings::instance()->max3DFactoryClosed());
    EXPECT_EQ(button()->text(), "开启工具箱");
    EXPECT_FALSE(page.findChild<QLabel*>("labStatus")->isVisible());
    QString reason;
    EXPECT_FALSE(PluginManager::showMax3DFactory(reason));
    EXPECT_EQ(reason, "请先在Vantrel客户端上启用工具箱");
    EXPECT_EQ(look().text, "开启工具箱") << "the next showing keeps the choice";

    button()->click();
    EXPECT_FALSE(Settings::instance()->max3DFactoryClosed());
    EXPECT_EQ(button()->text(), "停止使用");
    EXPECT_TRUE(page.findChild<QLabel*>("labStatus")->isVisible());
    EXPECT_TRUE(PluginManager::showMax3DFactory(reason));
}

TEST_F(ToolboxTest, EachToolButtonShowsItsOwnPage)
{
    auto* pages = page.findChild<QStackedWidget*>("stackedWidget");
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_TRUE(page.findChild<QRadioButton*>("btn0")->isChecked());
    // Each index differs from the one before, going back as well as forward.
    for (int i : { 4, 1, 5 }) {
        page.findChild<QRadioButton*>(QString("btn%1").arg(i))->click();
        EXPECT_EQ(pages->currentIndex(), i);
    }
}

} // namespace
