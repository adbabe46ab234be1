// The message and question dialogs: their buttons, texts and results, where
// they lie, and what happens without a window to lie over. Each dialog is
// answered from a timer while it runs modally.
#include "style_fixture.h"

#include "main_widget_locator.h"
#include "message_dialog.h"
#include "question_dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

// What the test saw of the running dialog before it answered.
struct Seen
{
    QRect geometry;
    QString okText;
    QString subText;
    bool subVisible = false;
    bool tipTitleVisible = false;
    Qt::Alignment contentAlignment;
    QImage icon;
    // Starts true so that a test expecting a restored owner fails unless the running dialog's
    // timer really wrote false here.
    bool ownerMinimized = true;
};

// Both this and the icon read from the dialog are converted to one format, because QImage's
// comparison does not treat images of different formats as equal.
QImage imageOf(const QString& path)
{
    return QPixmap(path).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Answers the next modal dialog by clicking the named button ("" presses Escape).
void answer(const QString& button, Seen& seen, QWidget* owner = nullptr)
{
    // Call this before the dialog is run: the timer fires only once an event loop turns, and here
    // that is the dialog's own modal loop. `seen` and `owner` are held by reference and pointer,
    // so they must outlive that run, while the button name is copied.
    QTimer::singleShot(0, [button, &seen, owner] {
        QWidget* dialog = nullptr;
        // The timer can fire before the dialog is on screen, so this keeps events turning until a
        // visible modal widget exists.
        ASSERT_TRUE(waitFor([&] {
            dialog = QApplication::activeModalWidget();
            return dialog && dialog->isVisible();
        }));
        // All readings come before the click or key, since either may end the dialog. Children are
        // looked up by name, and a dialog that lacks one leaves the matching field at its default.
        seen.geometry = dialog->geometry();
        if (auto* ok = dialog->findChild<QToolButton*>("btnOk"))
            seen.okText = ok->text();
        if (auto* sub = dialog->findChild<QToolButton*>("btnSub")) {
            seen.subText = sub->text();
            seen.subVisible = sub->isVisible();
        }
        if (auto* tip = dialog->findChild<QLabel*>("labTipTitle"))
            seen.tipTitleVisible = tip->isVisible();
        if (auto* content = dialog->findChild<QLabel*>("labContent"))
            seen.contentAlignment = content->alignment();
        if (auto* icon = dialog->findChild<QLabel*>("labIcon"))
            seen.icon = icon->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Sampled while the dialog is still up, which shows the owner's state during the question
        // and not after it.
        if (owner)
            seen.ownerMinimized = owner->isMinimized();
        if (button.isEmpty()) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // sendEvent delivers at once and straight to the dialog, so Escape does not depend on
            // which child has the focus.
            QCoreApplication::sendEvent(dialog, &escape);
        } else {
            auto* target = dialog->findChild<QToolButton*>(button);
            ASSERT_NE(target, nullptr) << button.toStdString();
            target->click();
        }
    });
}

// Gives each test a shown main window at a known place, 800 by 600 at (100, 80), and makes it the
// locator's answer. Tests compare dialog geometry with these numbers, so changing them here means
// changing the expectations too.
class DialogTest : public StyleTest
{
protected:
    void SetUp() override
    {
        StyleTest::SetUp();
        mainWindow = std::make_unique<QWidget>();
        // With no frame, the window's geometry and its outer rectangle coincide, so no title bar
        // shifts the expected positions.
        mainWindow->setWindowFlags(Qt::FramelessWindowHint);
        mainWindow->setGeometry(100, 80, 800, 600);
        mainWindow->show();
        ASSERT_TRUE(waitFor([&] { return mainWindow->isVisible(); }));
        MainWidgetLocator::setLocator([this] { return mainWindow.get(); });
    }
    // The locator's lambda captures this fixture, so it is removed before the fixture and its
    // window are destroyed.
    void TearDown() override { MainWidgetLocator::setLocator(nullptr); }

    std::unique_ptr<QWidget> mainWindow;
};

using MessageFunction = bool (*)(const QString&, const QString&, QWidget*, const QString&);

} // namespace

// Walks the three message kinds through their ways of closing. Just btnOk yields true; btnSub,
// btnClose and Escape (the empty click) yield false.
TEST_F(DialogTest, MessageDialogButtonsAndResults)
{
    const struct
    {
        MessageFunction run;
        const char* icon;
        const char* operation;
        const char* click;
        bool result;
    } cases[] = {
        { &MessageDialog::info, ":/images/info_tip.png", "", "btnOk", true },
        { &MessageDialog::info, ":/images/info_tip.png", "", "btnClose", false },
        { &MessageDialog::info, ":/images/info_tip.png", "", "", false },
        { &MessageDialog::warning, ":/images/warning_tip.png", "重新下载", "btnOk", true },
        { &MessageDialog::warning, ":/images/warning_tip.png", "重新下载", "btnSub", false },
        { &MessageDialog::error, ":/images/error_tip.png", "立即充值", "btnClose", false },
        { &MessageDialog::error, ":/images/error_tip.png", "", "btnOk", true },
    };
    for (const auto& c : cases) {
        const QString operation = QString::fromUtf8(c.operation);
        SCOPED_TRACE(std::string(c.icon) + " " + c.operation + " " + c.click);
        Seen seen;
        answer(c.click, seen);
        // Default arguments do not apply through a function pointer, so the parent and the
        // operation are passed in every row, the latter possibly empty.
        EXPECT_EQ(c.run("下载失败", "结果文件下载失败", mainWindow.get(), operation), c.result);
        EXPECT_EQ(seen.icon, imageOf(c.icon));
        // An operation text changes the buttons' roles: with "重新下载" btnOk carries that text and
        // btnSub appears with "我已知晓", whereas without one btnOk itself says "我已知晓".
        if (operation.isEmpty()) {
            EXPECT_EQ(seen.okText, "我已知晓");
            EXPECT_FALSE(seen.subVisible);
        } else {
            EXPECT_EQ(seen.okText, operation);
            EXPECT_EQ(seen.subText, "我已知晓");
            EXPECT_TRUE(seen.subVisible);
        }
        EXPECT_EQ(seen.geometry, QRect(100, 80, 800, 600));
        // No modal widget may linger, or the next row's timer could find this dialog instead of
        // its own.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(DialogTest, ShortTextsAreCentredLongOnesWrapFromTheTopLeft)
{
    Seen shortText;
    answer("btnOk", shortText);
    MessageDialog::info("提示", "复制成功", mainWindow.get());
    EXPECT_EQ(shortText.contentAlignment, Qt::AlignHCenter | Qt::AlignVCenter);

    Seen longText;
    answer("btnOk", longText);
    MessageDialog::info(
        "提示", "您的余额不足，欠费将终止渲染和下载，请尽快充值以免影响您正在进行中的渲染任务", mainWindow.get());
    EXPECT_EQ(longText.contentAlignment, Qt::AlignLeft | Qt::AlignTop);
}

TEST_F(DialogTest, ANullParentMeansTheCurrentMainWindowWhichIsRestoredFirst)
{
    // Differs in place and size from the fixture's window, so a matching dialog geometry proves
    // that the locator's current answer was used.
    QWidget login;
    login.setWindowFlags(Qt::FramelessWindowHint);
    login.setGeometry(300, 200, 412, 522);
    login.show();
    MainWidgetLocator::setLocator([&login] { return &login; });

    Seen seen;
    answer("btnOk", seen, &login);
    EXPECT_TRUE(MessageDialog::warning("登录异常", "网络未连接"));
    EXPECT_EQ(seen.geometry, QRect(300, 200, 412, 522));

    login.showMinimized();
    // Minimizing may take effect only after the window system reports back, so the test waits
    // before it asks the question.
    ASSERT_TRUE(waitFor([&] { return login.isMinimized(); }));
    Seen restored;
    answer("btnCancel", restored, &login);
    EXPECT_FALSE(QuestionDialog::question("退出登录", "", "确定要退出登录吗？"));
    EXPECT_FALSE(restored.ownerMinimized);
}

TEST_F(DialogTest, WithoutAnyWindowTheDialogsStandAloneOnTheScreen)
{
    MainWidgetLocator::setLocator(nullptr);
    Seen message;
    answer("btnOk", message);
    EXPECT_TRUE(MessageDialog::error("启动失败", "设置数据库无法打开"));
    // Only the size is checked, as the position without an owner depends on the screen.
    EXPECT_EQ(message.geometry.size(), QSize(370, 248));

    Seen question;
    answer("btnOk", question);
    EXPECT_TRUE(QuestionDialog::question("更新成功", "", "是否立即重启？"));
    EXPECT_EQ(question.geometry.size(), QSize(446, 243));
}

TEST_F(DialogTest, QuestionDialogButtonsAndHeading)
{
    const struct
    {
        const char* tipTitle;
        const char* click;
        bool result;
    } cases[] = { { "", "btnOk", true }, { "有任务正在上传", "btnOk", true }, { "", "btnCancel", false },
        { "有任务正在上传", "btnClose", false }, { "", "", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tipTitle) + " " + c.click);
        Seen seen;
        answer(c.click, seen);
        EXPECT_EQ(QuestionDialog::question("退出", QString::fromUtf8(c.tipTitle), "确定要退出吗？", mainWindow.get()),
            c.result);
        EXPECT_EQ(seen.okText, "确定");
        // The heading label is expected to show exactly when its text is not empty: the first
        // character of "" is the terminator, giving false.
        EXPECT_EQ(seen.tipTitleVisible, *c.tipTitle != '\0');
        EXPECT_EQ(seen.icon, imageOf(":/images/warning_tip.png"));
    }
}

// Return and the keypad's Enter take the default answer of both dialogs;
// with two buttons that is the operation, not "我已知晓".
TEST_F(DialogTest, EnterTakesTheDefaultAnswer)
{
    const std::function<bool()> dialogs[] = {
        [this] { return MessageDialog::info("下载失败", "结果文件下载失败", mainWindow.get()); },
        [this] { return MessageDialog::warning("下载失败", "结果文件下载失败", mainWindow.get(), "重新下载"); },
        [this] { return QuestionDialog::question("退出", "", "确定要退出吗？", mainWindow.get()); },
    };
    for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter }) {
        for (const auto& run : dialogs) {
            bool closedByKey = false;
            QTimer::singleShot(0, [key, &closedByKey] {
                QWidget* dialog = nullptr;
                ASSERT_TRUE(waitFor([&] {
                    dialog = QApplication::activeModalWidget();
                    return dialog && dialog->isVisible();
                }));
                // A key goes to the focused child as real typing would, or to the dialog itself
                // when nothing in it has the focus.
                QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
                QTest::keyClick(target, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
                closedByKey = !dialog->isVisible();
                // If the key did nothing, the dialog is rejected here, since run() would otherwise
                // never return and the test would hang instead of failing.
                if (!closedByKey)
                    static_cast<QDialog*>(dialog)->reject();
            });
            EXPECT_TRUE(run()) << "key " << key;
            EXPECT_TRUE(closedByKey) << "key " << key;
        }
    }
}

// A box that comes up while a pop-up of the window is open (客服's, whose
// link failed to open) closes it: the pop-up would hold the keyboard and the
// mouse, so Enter, given to the box's window as a desktop gives it, would
// reach the pop-up and the first click would only close it.
TEST_F(DialogTest, ABoxOverAnOpenPopUpClosesItAndTakesEnter)
{
    QWidget popup(mainWindow.get(), Qt::Popup);
    popup.resize(240, 160);
    popup.show();
    ASSERT_EQ(QApplication::activePopupWidget(), &popup);
    // Starts at the failing value, as closedByKey does, so the checks at the end cannot pass if
    // the timer's steps were skipped.
    bool popupOpen = true;
    bool closedByKey = false;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = nullptr;
        ASSERT_TRUE(waitFor([&] {
            dialog = QApplication::activeModalWidget();
            return dialog && dialog->isVisible();
        }));
        popupOpen = popup.isVisible() || QApplication::activePopupWidget() != nullptr;
        // Sent to the native window handle, not to a widget, so Qt's own dispatch picks the
        // receiver. An open pop-up would take the key there, whereas a key sent straight to the
        // dialog would hide that.
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
        closedByKey = !dialog->isVisible();
        if (!closedByKey) {
            // Clears the pop-up and ends the dialog so that the modal call returns and the failure
            // gets reported.
            popup.close();
            static_cast<QDialog*>(dialog)->reject();
        }
    });
    EXPECT_TRUE(MessageDialog::error("跳转失败", "请检查是否设置了默认浏览器，如需帮助请联系客服。", mainWindow.get()));
    EXPECT_FALSE(popupOpen) << "the pop-up stayed open over the box";
    EXPECT_TRUE(closedByKey) << "Enter did not reach the box";
}

TEST_F(DialogTest, QuestionDialogCoversAWideWindowAndCentresOnANarrowOne)
{
    Seen wide;
    answer("btnOk", wide);
    QuestionDialog::question("退出", "", "确定要退出吗？", mainWindow.get());
    EXPECT_EQ(wide.geometry, QRect(100, 80, 800, 600));

    const struct
    {
        int width;
        int height;
    } narrow[] = { { 446, 300 }, { 400, 243 } };
    for (const auto& size : narrow) {
        QWidget owner;
        owner.setWindowFlags(Qt::FramelessWindowHint);
        owner.setGeometry(100, 100, size.width, size.height);
        owner.show();
        Seen seen;
        answer("btnOk", seen);
        QuestionDialog::question("退出", "", "确定要退出吗？", &owner);
        // For 446 by 300 the box lies at (100, 128), as 57 / 2 is cut to 28. For 400 by 243 it
        // lies at (77, 100), since -46 / 2 is -23, and so sticks out 23 pixels on both sides.
        EXPECT_EQ(seen.geometry, QRect(100 + (size.width - 446) / 2, 100 + (size.height - 243) / 2, 446, 243))
            << size.width;
    }
}
