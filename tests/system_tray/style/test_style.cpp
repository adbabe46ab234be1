// The style loader: sheets applied by base name and skin, skin changes that
// reach live windows and forget destroyed ones, the shared look-ups and the
// skin picker.
#include "style_fixture.h"

#include "skin_change_widget.h"
#include "style.h"
#include "style_settings.h"

#include <QApplication>
#include <QPixmap>
#include <QRadioButton>
#include <QWidget>

#include <memory>

namespace {

// A store that counts what the loader persists, as the shell's wiring to the
// settings store would see it.
struct CountingStore
{
    // Tests assign this directly to play a skin that was stored earlier; that does not count as a
    // write.
    int skin = 0;
    // Rises only when the loader saves a skin through the installed accessor, so it tells a real
    // save from a skipped one.
    int skinWrites = 0;
    QHash<QString, QString> values;

    // The accessors capture this object's address, so it must stay in place and alive for as long
    // as they are installed.
    void install()
    {
        StyleSettings::Access access;
        access.getSkin = [this] { return skin; };
        access.setSkin = [this](int value) {
            skin = value;
            ++skinWrites;
        };
        // An unknown key gives an empty string, which is how a setting that was never saved looks
        // to the loader.
        access.get = [this](const QString& key) { return values.value(key); };
        access.set = [this](const QString& key, const QString& value) { values.insert(key, value); };
        StyleSettings::install(access);
    }
};

class StyleLoaderTest : public StyleTest
{
protected:
    void SetUp() override
    {
        StyleTest::SetUp();
        // Comes after the base set-up so that this store is the one in force when the test body
        // starts.
        store.install();
    }
    void TearDown() override
    {
        // The installed accessors point into the store, which dies with the fixture, so they have
        // to be replaced before that.
        StyleSettings::useMemory();
        // The application's sheet belongs to the whole process and would otherwise carry over into
        // later tests.
        qApp->setStyleSheet(QString());
    }

    CountingStore store;
};

} // namespace

TEST_F(StyleLoaderTest, SetSkinAppliesTheCurrentSkinsSheetAndNamesTheWindow)
{
    store.skin = 1;
    QWidget widget;
    Style::setSkin(&widget, "login_widget");
    EXPECT_EQ(widget.windowTitle(), "Vantrel");
    EXPECT_EQ(widget.styleSheet(), sheetText("login_widget", 1));
    // Without this, two empty strings would satisfy the comparison above.
    EXPECT_FALSE(widget.styleSheet().isEmpty());
    EXPECT_EQ(Style::registeredName(&widget), "login_widget");
}

TEST_F(StyleLoaderTest, ASecondSetSkinReappliesButKeepsTheFirstName)
{
    QWidget widget;
    Style::setSkin(&widget, "message_dialog");
    Style::setSkin(&widget, "question_dialog");
    EXPECT_EQ(widget.styleSheet(), sheetText("question_dialog", 0));
    EXPECT_EQ(Style::registeredName(&widget), "message_dialog");

    // The refresh looks the sheet up by the registered name, so the window goes back to
    // message_dialog, now in skin 2, although question_dialog was applied last.
    Style::refreshSkin(params::Skin_Fresh);
    EXPECT_EQ(widget.styleSheet(), sheetText("message_dialog", 2));
}

TEST_F(StyleLoaderTest, RefreshSkinStoresTheSkinAndReappliesLiveWindowsAndTheApplication)
{
    auto live = std::make_unique<QWidget>();
    auto gone = std::make_unique<QWidget>();
    Style::setSkin(live.get(), "login_widget");
    Style::setSkin(gone.get(), "context_menu");
    // Kept as a look-up key only. The window behind it is destroyed on the next line, so the
    // pointer must not be dereferenced.
    QWidget* goneAddress = gone.get();
    gone.reset();
    EXPECT_TRUE(Style::registeredName(goneAddress).isEmpty());

    // Runs after one registered window has died: the refresh has to reach the live one and pass
    // over the other.
    Style::refreshSkin(params::Skin_Dark);
    EXPECT_EQ(store.skin, 1);
    EXPECT_EQ(store.skinWrites, 1);
    EXPECT_EQ(live->styleSheet(), sheetText("login_widget", 1));
    EXPECT_EQ(qApp->styleSheet(), sheetText("application", 1));

    // A window made after the change starts in the new skin.
    QWidget later;
    Style::setSkin(&later, "system_tray_menu");
    EXPECT_EQ(later.styleSheet(), sheetText("system_tray_menu", 1));
}

TEST_F(StyleLoaderTest, RefreshSkinToTheCurrentSkinChangesNothing)
{
    store.skin = 2;
    QWidget widget;
    Style::setSkin(&widget, "login_widget");
    // A marker sheet. If the refresh applied anything, login_widget's sheet would replace it.
    widget.setStyleSheet("QWidget { color: red; }");
    Style::refreshSkin(params::Skin_Fresh);
    EXPECT_EQ(store.skinWrites, 0);
    EXPECT_EQ(widget.styleSheet(), "QWidget { color: red; }");
}

TEST_F(StyleLoaderTest, AnUnknownStoredSkinLeavesWindowsAsTheyAre)
{
    // Skins run from 0 to 2, so 3 has no sheets. The window keeps its own sheet but is still
    // registered, and the icon look-up falls back to the name without a suffix.
    store.skin = 3;
    QWidget widget;
    widget.setStyleSheet("QWidget { color: red; }");
    Style::setSkin(&widget, "login_widget");
    EXPECT_EQ(widget.styleSheet(), "QWidget { color: red; }");
    EXPECT_EQ(Style::registeredName(&widget), "login_widget");
    EXPECT_EQ(Style::getTaskDetailIcon(), ":/images/operator_detail.png");
}

TEST_F(StyleLoaderTest, MembershipLookUps)
{
    const struct
    {
        int level;
        const char* desc;
        // The path is built from the number without a range check, so level 6 gives
        // vip_level_6.png. Outside 1 to 5 the description is empty and no picture exists under
        // that path.
        bool pictures;
    } cases[] = { { 0, "", false }, { 1, "普通会员", true }, { 2, "黄金会员", true }, { 3, "铂金会员", true },
        { 4, "钻石会员", true }, { 5, "皇冠会员", true }, { 6, "", false }, { -1, "", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(Style::getVipLevelDesc(c.level), QString::fromUtf8(c.desc));
        EXPECT_EQ(Style::getVipLevelLogo(c.level), QString(":/images/vip_level_%1.png").arg(c.level));
        EXPECT_EQ(Style::getVipLevelBackIcon(c.level), QString(":/images/vip_level_back_%1.png").arg(c.level));
        EXPECT_EQ(!QPixmap(Style::getVipLevelLogo(c.level)).isNull(), c.pictures);
        EXPECT_EQ(!QPixmap(Style::getVipLevelBackIcon(c.level)).isNull(), c.pictures);
    }
    EXPECT_EQ(Style::getCheckBoxIcon(true), ":/images/check_box_checked.png");
    EXPECT_EQ(Style::getCheckBoxIcon(false), ":/images/check_box_unchecked.png");
}

TEST_F(StyleLoaderTest, TaskActionIconsFollowTheStoredSkin)
{
    const struct
    {
        int skin;
        const char* suffix;
    } cases[] = { { 0, "" }, { 1, "_dark" }, { 2, "_fresh" }, { 3, "" }, { -1, "" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skin);
        // Changed without a refresh, so the look-ups must read the store on each call instead of
        // remembering a skin.
        store.skin = c.skin;
        const QString suffix = QString::fromLatin1(c.suffix);
        EXPECT_EQ(Style::getTaskDetailIcon(), ":/images/operator_detail" + suffix + ".png");
        EXPECT_EQ(Style::getCopyOrderIcon(), ":/images/operator_copy_order" + suffix + ".png");
        EXPECT_EQ(Style::getMoreOperatorIcon(), ":/images/operator_more" + suffix + ".png");
        EXPECT_FALSE(QPixmap(Style::getMoreOperatorIcon()).isNull());
    }
}

TEST_F(StyleLoaderTest, TaskShowModeIsStoredAsDecimalText)
{
    // Nothing is stored yet, and the missing value reads as mode 0.
    EXPECT_EQ(Style::getTaskShowMode(), 0);
    Style::setTaskShowMode(params::TaskShowMode_Table);
    EXPECT_EQ(store.values.value("task_show_mode"), "1");
    EXPECT_EQ(Style::getTaskShowMode(), 1);
    // Text that is no number and empty text both read as 0, the same as a stored "0".
    for (const char* stored : { "abc", "", "0" }) {
        store.values.insert("task_show_mode", stored);
        EXPECT_EQ(Style::getTaskShowMode(), 0) << stored;
    }
}

TEST_F(StyleLoaderTest, InitGlobalNamesTheApplicationAndAppliesItsSheet)
{
    store.skin = 2;
    Style::initGlobal();
    EXPECT_EQ(QApplication::applicationName(), "Vantrel");
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_EQ(qApp->styleSheet(), sheetText("application", 2));
}

TEST_F(StyleLoaderTest, SkinPickerChecksTheStoredSkinAndSwitchesOnAClick)
{
    SkinChangeWidget picker(nullptr);
    EXPECT_EQ(picker.cornerRadius(), 16);
    EXPECT_EQ(picker.styleSheet(), sheetText("skin_change_widget", 0));
    // The buttons are found by object name, so renaming them in the widget breaks this test.
    auto* normal = picker.findChild<QRadioButton*>("btnNormal");
    auto* dark = picker.findChild<QRadioButton*>("btnDark");
    auto* fresh = picker.findChild<QRadioButton*>("btnFresh");
    ASSERT_TRUE(normal && dark && fresh);
    EXPECT_EQ(normal->text(), "默认模式");
    EXPECT_EQ(dark->text(), "暗黑模式");
    EXPECT_EQ(fresh->text(), "小清新模式");

    const struct
    {
        int skin;
        QRadioButton* checked;
    } shown[] = { { 1, dark }, { 2, fresh }, { 0, normal }, { 3, normal } };
    for (const auto& c : shown) {
        SCOPED_TRACE(c.skin);
        // Set behind the picker's back while it is hidden; showWindow has to read the store again
        // to check the right button.
        store.skin = c.skin;
        picker.showWindow(300, 200);
        EXPECT_TRUE(c.checked->isChecked());
        EXPECT_EQ(picker.pos(), QPoint(300, 200));
        picker.hide();
    }

    store.skin = 0;
    // Starts the count afresh, so the numbers below cover just this showing and the clicks that
    // follow.
    store.skinWrites = 0;
    picker.showWindow(10, 10);
    // Skin 0 is already stored, so clicking its button saves nothing.
    normal->click();
    EXPECT_EQ(store.skinWrites, 0);
    // One click gives exactly one write. The open picker is itself a registered window, so its own
    // sheet changes with the skin while it stays on screen.
    dark->click();
    EXPECT_EQ(store.skin, 1);
    EXPECT_EQ(store.skinWrites, 1);
    EXPECT_EQ(picker.styleSheet(), sheetText("skin_change_widget", 1));
    EXPECT_TRUE(picker.isVisible());
    fresh->click();
    EXPECT_EQ(store.skin, 2);
    EXPECT_EQ(picker.styleSheet(), sheetText("skin_change_widget", 2));
}
