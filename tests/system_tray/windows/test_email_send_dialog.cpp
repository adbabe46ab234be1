// The result e-mail dialog against the stand-in's mail endpoint: the address
// check, the batch of requests, the send button while a request runs, and the
// address kept for the next dialog.
#include "email_send_dialog.h"
#include "fault_switches.h"
#include "functions.h"
#include "params.h"
#include "style_settings.h"
#include "request_recorder.h"
#include "results_stack.h"
#include "window_test_support.h"
#include "test_env.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <QTimer>

#include <memory>

namespace {

class ResultWindowsTest : public ResultsTest
{
protected:
    QList<QJsonObject> mailRequests() const
    {
        return stack->pipeline().service().recorder().entriesFor("/api/client/v1/sendResultToEmail.v2");
    }
};

QString formField(const QJsonObject& request, const char* name)
{
    return request.value("fields").toObject().value("form").toObject().value(name).toString();
}

} // namespace

// The dialog opens with the address focused, and Enter there sends: a bad
// address shows the error line and sends nothing.
TEST_F(ResultWindowsTest, EmailDialogOpensOnTheAddressAndEnterSends)
{
    const int before = mailRequests().size();
    EmailSendDialog dialog(nullptr);
    bool focused = false;
    bool refused = false;
    ModalAnswerer answer([&](QWidget* w) {
        auto* line = w->findChild<QLineEdit*>("lineEdit");
        focused = TestEnv::waitUntil([&] { return line->hasFocus(); });
        line->setText("render.example.com");
        QTest::keyClick(line, Qt::Key_Return);
        refused = w->findChild<QLabel*>("labErrMsg")->isVisible();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    dialog.sendEmail({ "task-1" });
    EXPECT_TRUE(focused);
    EXPECT_TRUE(refused);
    EXPECT_EQ(mailRequests().size(), before);
}

TEST_F(ResultWindowsTest, BatchEmailChecksTheAddressThenSendsEachTask)
{
    const QString first = stack->openTask("lobby.max");
    const QString second = stack->openTask("hall.max");
    ASSERT_TRUE(stack->stepUntil(first, protocol::TaskState_ResultUploadSucceed));
    ASSERT_TRUE(stack->stepUntil(second, protocol::TaskState_ResultUploadSucceed));
    const int before = mailRequests().size();
    stack->pipeline().service().faults().merge(
        { { "stall", QJsonObject { { "/api/client/v1/sendResultToEmail.v2", 500 } } } });

    EmailSendDialog dialog(nullptr);
    bool badRefused = false;
    bool sendDisabledWhileRunning = false;
    // The answerer of the dialog is busy in its handler while the boxes show:
    // a second one takes them.
    auto boxes = std::make_unique<ModalAnswerer>();
    auto sending = std::make_unique<ModalAnswerer>([&](QWidget* w) {
        EXPECT_EQ(w->geometry(), mainWindow->geometry()) << "the dimming layer covers the main window";
        auto* line = w->findChild<QLineEdit*>("lineEdit");
        auto* send = w->findChild<QToolButton*>("btnSend");
        auto* error = w->findChild<QLabel*>("labErrMsg");
        for (const char* bad : { "", "   ", "render.example.com" }) {
            line->setText(bad);
            send->click();
            badRefused = error->isVisible() && error->text() == "发送失败，请检查邮箱是否正确。";
            if (!badRefused)
                break;
        }
        EXPECT_TRUE(TestEnv::waitUntil([&] { return !error->isVisible(); }))
            << "the error line hides again";
        // While the first request waits, a second press starts nothing.
        QTimer::singleShot(100, [&, send] {
            sendDisabledWhileRunning = !send->isEnabled();
            send->click();
        });
        line->setText("results@example.com");
        send->click();
    });
    dialog.sendEmail({ first, second });
    sending.reset();
    stack->pipeline().service().faults().replace({});

    EXPECT_TRUE(badRefused) << "every bad address is refused without a request";
    EXPECT_TRUE(sendDisabledWhileRunning);
    ASSERT_EQ(boxes->seen.size(), 1);
    EXPECT_EQ(boxes->seen[0].title, "发送成功");
    EXPECT_EQ(boxes->seen[0].content, "已设置将任务结果发送到 results@example.com");
    boxes.reset();
    const QList<QJsonObject> sent = mailRequests().mid(before);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(formField(sent[0], "taskMapping"), first);
    EXPECT_EQ(formField(sent[1], "taskMapping"), second);
    EXPECT_EQ(formField(sent[1], "email"), "results@example.com");

    // The next dialog offers the address; a task without a result makes the
    // service refuse, and the dialog stays open with its error box.
    const QString rendering = stack->openTask("attic.max");
    EmailSendDialog again(nullptr);
    QString offered;
    bool stayedOpen = false;
    ModalAnswerer refusals;
    ModalAnswerer refused([&](QWidget* w) {
        offered = w->findChild<QLineEdit*>("lineEdit")->text();
        w->findChild<QToolButton*>("btnSend")->click();
        stayedOpen = w->isVisible();
        w->findChild<QToolButton*>("btnCancel")->click();
    });
    again.sendEmail({ rendering, first });
    EXPECT_EQ(offered, "results@example.com");
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(refusals.seen.size(), 1);
    EXPECT_EQ(refusals.seen[0].title, "发送失败");
    EXPECT_EQ(refusals.seen[0].content, "请检查邮箱是否正确，任务是否渲染成功。");
    EXPECT_EQ(mailRequests().mid(before + 2).size(), 1) << "the ids after a failure are not sent";
}

// Any text with an "@" goes to the service as typed, blanks included; the
// service answers for the rest of the address (the stand-in wants a dotted
// domain without blanks).
TEST_F(ResultWindowsTest, AnyAddressWithAnAtSignGoesToTheService)
{
    const QString task = stack->openTask("lobby.max");
    ASSERT_TRUE(stack->stepUntil(task, protocol::TaskState_ResultUploadSucceed));
    for (const QString& address :
        { QString("user@localhost"), QString("@"), QString("a b@example.com"), QString(" results@example.com  ") }) {
        const int before = mailRequests().size();
        EmailSendDialog dialog(nullptr);
        auto boxes = std::make_unique<ModalAnswerer>();
        bool refused = true;
        auto sending = std::make_unique<ModalAnswerer>([&](QWidget* w) {
            w->findChild<QLineEdit*>("lineEdit")->setText(address);
            w->findChild<QToolButton*>("btnSend")->click();
            refused = w->findChild<QLabel*>("labErrMsg")->isVisible();
            if (w->isVisible())
                w->findChild<QToolButton*>("btnCancel")->click();
        });
        dialog.sendEmail({ task });
        sending.reset();
        EXPECT_FALSE(refused) << address.toStdString();
        const QList<QJsonObject> sent = mailRequests().mid(before);
        ASSERT_EQ(sent.size(), 1) << address.toStdString();
        EXPECT_EQ(formField(sent[0], "email"), address);
        ASSERT_EQ(boxes->seen.size(), 1) << address.toStdString();
        EXPECT_EQ(boxes->seen[0].title, "发送失败");
        EXPECT_EQ(boxes->seen[0].content, "请检查邮箱是否正确，任务是否渲染成功。");
    }
}

namespace {

// The close cross stands out from the title art it lies on: light on the
// default skin's blue art, the usual grey on the other skins' lighter titles.
TEST_F(ResultWindowsTest, TheCloseButtonShowsOnTheTitleArt)
{
    // The lightest pixel of the button's square as the title paints it.
    const auto lightest = [](QWidget* title, QWidget* button) {
        const QImage image = title->grab(button->geometry()).toImage();
        int best = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                best = std::max(best, qGray(image.pixel(x, y)));
        return best;
    };
    StyleSettings::storeSkin(params::Skin_Default);
    EmailSendDialog dialog(nullptr);
    dialog.show();
    auto* close = dialog.findChild<QToolButton*>("btnClose");
    ASSERT_NE(close, nullptr);
    EXPECT_GT(lightest(close->parentWidget(), close), 245) << "a white cross on the blue title";
}

} // namespace
