// The login window against the render-service stand-in, through the process's
// own session and settings store, as the client runs it.
#include "asset_records.h"
#include "login_widget.h"
#include "params.h"
#include "style.h"
#include "main_page_widget.h"
#include "session_world.h"
#include "settings.h"

#include <QCheckBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kDefaultReasons = "1.您本地网络未连接\n2.您启用了翻墙工具\n3.DNS解析错误";

// One stand-in for the whole process: the client's session is process-wide.
SessionWorld& world()
{
    static SessionWorld* const one = new SessionWorld([](render_standin::StandinConfig& config) {
        config.accounts.front().nickName = "<b>渲染</b>用户";
        config.accounts.front().balance = 1234567.5f;
        config.accounts.front().vipLevel = 3;
    });
    return *one;
}

class LoginWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world().setFaults({});
        world().clearRecord();
        // No automatic login in these tests: it fires once per process.
        Settings::instance()->setAutoLogin(false);
        Settings::instance()->setRememberPassword(false);
        login = std::make_unique<LoginWidget>(nullptr);
    }

    template <class T> T* child(const char* name) { return login->findChild<T*>(name); }
    int page() { return child<QStackedWidget>("stackedWidget")->currentIndex(); }

    void fill(const QString& account, const QString& password, bool remember)
    {
        child<QLineEdit>("lineEditAccount")->setText(account);
        child<QLineEdit>("lineEditPassword")->setText(password);
        child<QCheckBox>("btnRemember")->setChecked(remember);
    }
    void clickLogin() { child<QToolButton>("btnLogin")->click(); }
    bool waitForOutcome()
    {
        return waitUntil([this] { return !login->isLoginRunning(); });
    }

    std::unique_ptr<LoginWidget> login;
};

TEST_F(LoginWidgetTest, AFailedLoginShowsTheServiceTextOrTheDefaultReasons)
{
    struct Case
    {
        const char* name;
        QJsonObject faults;
        QString password;
        QString shown;
    };
    const Case cases[] = {
        { "wrong password", {}, "wrong", "账号或密码错误" },
        { "login refused", { { "refuse", QJsonObject { { "rpcLogin", "服务维护中" } } } }, "", "服务维护中" },
        // After a refusal, a network failure shows the default reasons again.
        { "transport failure", { { "fail", QJsonObject { { "rpcExchangePublicKey", 1 } } } }, "", kDefaultReasons },
    };
    login->startLogin();
    for (const Case& c : cases) {
        world().setFaults(c.faults);
        fill(world().account().phone, c.password.isEmpty() ? world().account().password : c.password, false);
        clickLogin();
        EXPECT_EQ(page(), 1) << c.name;
        ASSERT_TRUE(waitForOutcome()) << c.name;
        EXPECT_EQ(page(), 2) << c.name;
        EXPECT_EQ(child<QLabel>("labErrMsg")->text(), c.shown) << c.name;
        child<QToolButton>("btnBackLogin")->click();
        EXPECT_EQ(page(), 0) << c.name;
        EXPECT_EQ(child<QLineEdit>("lineEditAccount")->text(), world().account().phone) << c.name;
    }
}

TEST_F(LoginWidgetTest, AnEmptyFieldStartsNoLogin)
{
    login->startLogin();
    for (const auto& fields : { std::make_pair(QString(), QString("x")), std::make_pair(QString("1"), QString()) }) {
        fill(fields.first, fields.second, true);
        clickLogin();
        EXPECT_FALSE(login->isLoginRunning());
        EXPECT_EQ(page(), 0);
    }
    EXPECT_FALSE(Settings::instance()->isRememberPassword());
    EXPECT_TRUE(world().recorded("rpcLogin").isEmpty());
}

// The window opens with the account field focused; Enter in either field
// starts no login: only the button logs in.
TEST_F(LoginWidgetTest, EnterInAFieldStartsNoLogin)
{
    login->startLogin();
    auto* account = child<QLineEdit>("lineEditAccount");
    auto* password = child<QLineEdit>("lineEditPassword");
    ASSERT_TRUE(waitUntil([&] { return account->hasFocus(); }));
    fill(world().account().phone, world().account().password, false);
    for (QLineEdit* field : { account, password }) {
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_FALSE(login->isLoginRunning()) << field->objectName().toStdString();
        EXPECT_EQ(page(), 0) << field->objectName().toStdString();
    }
    EXPECT_TRUE(world().recorded("rpcLogin").isEmpty());
}

TEST_F(LoginWidgetTest, ThePasswordIsRememberedOnlyWhenAskedFor)
{
    for (const bool remember : { true, false }) {
        login = std::make_unique<LoginWidget>(nullptr);
        login->startLogin();
        fill(world().account().phone, "wrong", remember);
        clickLogin();
        ASSERT_TRUE(waitForOutcome());
        EXPECT_EQ(Settings::instance()->isRememberPassword(), remember);
        EXPECT_EQ(Settings::instance()->getPassword(), remember ? "wrong" : "") << remember;

        // A new window (the next start of the client) fills in what was kept.
        login = std::make_unique<LoginWidget>(nullptr);
        login->startLogin();
        EXPECT_EQ(child<QCheckBox>("btnRemember")->isChecked(), remember);
        EXPECT_EQ(child<QLineEdit>("lineEditAccount")->text(), remember ? world().account().phone : "") << remember;
        EXPECT_EQ(child<QLineEdit>("lineEditPassword")->text(), remember ? "wrong" : "") << remember;
    }
}

TEST_F(LoginWidgetTest, ShowPasswordTogglesTheEchoAndItsIcon)
{
    auto* field = child<QLineEdit>("lineEditPassword");
    auto* button = child<QToolButton>("btnShowPassword");
    const auto picture = [](const QIcon& icon) { return icon.pixmap(24, 24).toImage(); };
    const QImage hidden = picture(QIcon(":/images/password_hide.png"));
    const QImage shown = picture(QIcon(":/images/password_show.png"));
    ASSERT_FALSE(hidden.isNull());
    ASSERT_NE(hidden, shown);
    // The icon always shows the field's current state.
    for (const auto& state : { std::make_pair(QLineEdit::Password, hidden), std::make_pair(QLineEdit::Normal, shown),
             std::make_pair(QLineEdit::Password, hidden) }) {
        EXPECT_EQ(field->echoMode(), state.first);
        EXPECT_EQ(picture(button->icon()), state.second) << state.first;
        button->click();
    }
}

// Last in the file: the process's session stays logged in afterwards.
TEST_F(LoginWidgetTest, OneLoginAtATimeLeadsToTheMainPage)
{
    MainPageWidget mainPage(nullptr);
    QSignalSpy success(login.get(), &LoginWidget::sglLoginSuccess);
    // What the application does with a success: the account on the main page.
    QObject::connect(login.get(), &LoginWidget::sglLoginSuccess, &mainPage, [&mainPage] {
        const AssetRecords records = AssetRecords::build(Session::instance()->getAsset(), {});
        mainPage.setUserDetail(records.account);
        mainPage.showWindow();
    });

    login->startLogin();
    fill(world().account().phone, world().account().password, true);
    clickLogin();
    clickLogin();
    // A second copy of the client asks for the window meanwhile.
    login->startLogin();
    EXPECT_EQ(page(), 1);
    ASSERT_TRUE(waitForOutcome());
    clickLogin();
    EXPECT_FALSE(login->isLoginRunning());

    EXPECT_EQ(success.count(), 1);
    EXPECT_EQ(world().recorded("rpcLogin").size(), 1);
    EXPECT_EQ(page(), 1);
    auto* nickname = mainPage.findChild<QLabel*>("labUserNickname");
    ASSERT_TRUE(waitUntil([&] { return nickname->text() != "name"; }));
    // The nickname is shown as it is written, never as markup.
    EXPECT_EQ(nickname->text(), "<b>渲染</b>用户");
    EXPECT_EQ(nickname->textFormat(), Qt::PlainText);
    EXPECT_EQ(mainPage.findChild<QLabel*>("labBalance")->text(), "1234567.50");
    EXPECT_FALSE(mainPage.findChild<QToolButton*>("btnVipLevel")->icon().isNull());

    // The arrears colour, the balance still with its two decimals.
    mainPage.setMayArrears(true);
    auto* balance = mainPage.findChild<QLabel*>("labBalance");
    ASSERT_TRUE(waitUntil([&] { return balance->text().contains("#FD727A"); }));
    EXPECT_TRUE(balance->text().contains(">1234567.50<")) << balance->text().toStdString();
    EXPECT_TRUE(balance->text().contains("#FD727A"));
    EXPECT_FALSE(mainPage.findChild<QToolButton*>("btnMayArrears")->isHidden());

    // The draws left come from the pool; the button waits for them.
    auto* luckyDraw = mainPage.findChild<QToolButton*>("btnLuckyDraw");
    mainPage.refreshLuckyDrawRemaining();
    EXPECT_FALSE(luckyDraw->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return luckyDraw->isEnabled(); }));
    EXPECT_EQ(mainPage.luckyDrawRemaining, world().account().luckyDrawChances);
}

} // namespace

namespace {

// Hints in the fields read as hints, in the skin's muted colour, never like
// typed text; the fresh skin's secondary texts use its secondary colour.
TEST_F(LoginWidgetTest, PlaceholdersAndSecondaryTextsTakeTheSkinsColours)
{
    struct Case
    {
        params::Skin skin;
        const char* secondary; // labClientVer and label_2; empty: not checked
    };
    const Case cases[] = { { params::Skin_Default, "" }, { params::Skin_Dark, "" }, { params::Skin_Fresh, "#62708c" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.skin));
        Style::refreshSkin(c.skin);
        login = std::make_unique<LoginWidget>(nullptr);
        login->show();
        for (const char* name : { "lineEditAccount", "lineEditPassword" }) {
            auto* edit = child<QLineEdit>(name);
            edit->clear();
            const QPalette palette = edit->palette();
            EXPECT_EQ(palette.color(QPalette::PlaceholderText).name(QColor::HexArgb), "#ffa3abc0") << name;
            EXPECT_NE(palette.color(QPalette::PlaceholderText).rgb(), palette.color(QPalette::Text).rgb()) << name;
        }
        if (*c.secondary) {
            for (const char* name : { "labClientVer", "label_2" })
                EXPECT_EQ(child<QLabel>(name)->palette().color(QPalette::WindowText).name(), c.secondary) << name;
        }
    }
    Style::refreshSkin(params::Skin_Default);
}

} // namespace
