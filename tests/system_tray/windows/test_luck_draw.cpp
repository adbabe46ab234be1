// The lucky draw against the stand-in: where each prize stops the wheel and
// what the result says, the count after the last chance, failures that say
// so, and a dialog closed while the wheel turns or the service answers.
#include "promo_fixture.h"

#include "blocking_http.h"
#include "functions.h"
#include "luck_draw_dialog.h"
#include "luck_draw_result_dialog.h"
#include "luck_draw_wheel.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

struct Prize
{
    int code;
    int targetAngle;
    const char* title;
    const char* result;
    const char* sub;
};

// The wheel's table: sector k stops at 1080 - 40 k; a code it does not know
// stops like sector 0 and still says where the prize went.
const Prize kPrizes[] = {
    { 2006, 1080, "中奖啦", "恭喜您获得", "96线程5折渲染券" },
    { 2007, 1040, "中奖啦", "恭喜您获得", "240线程5折渲染券" },
    { 0, 1000, "未中奖", "您与大奖擦肩而过", "很遗憾，您未中奖。" },
    { 5010, 960, "中奖啦", "恭喜您获得", "充200送40充值券" },
    { 5011, 920, "中奖啦", "恭喜您获得", "充500送150充值券" },
    { 9001, 880, "中奖啦", "恭喜您获得", "R币1个" },
    { 9005, 840, "中奖啦", "恭喜您获得", "R币5个" },
    { 9111, 800, "中奖啦", "恭喜您获得", "R币888个" },
    { 2003, 760, "中奖啦", "恭喜您获得", "48线程1小时免费渲染券" },
    { 4242, 1080, "中奖啦", "恭喜您获得", "奖品已发放至您的账户" },
};

// Answers every modal window of a test: message boxes through the shared
// answerer, result cards here, each noted with the wheel's angle when it opened.
class Answers
{
public:
    struct Card
    {
        QStringList texts; // title, result, prize line
        int angle = 0;
    };

    explicit Answers(const LuckDrawWheel& wheel)
        : answerer([this, &wheel](QWidget* dialog) {
            if (!qobject_cast<LuckDrawResultDialog*>(dialog))
                return;
            QStringList texts;
            for (const char* name : { "labTitle", "labResult", "labResultSub" })
                texts << child<QLabel>(dialog, name)->text();
            cards.append({ texts, wheel.angle() });
            child<QToolButton>(dialog, "btnOk")->click();
        })
    {
    }

    int count() const { return cards.size() + answerer.seen.size(); }
    // A spin is some hundreds of ticks: a loaded machine may take its time.
    bool waitFor(int total)
    {
        return TestEnv::waitUntil([&] { return count() >= total; }, std::chrono::seconds(90));
    }
    const QList<ModalAnswerer::Seen>& messages() const { return answerer.seen; }

    QList<Card> cards;

private:
    ModalAnswerer answerer;
};

// The stand-in's record of the draw's calls, for a failure's message.
std::string callsOf(const SessionWorld& world)
{
    std::string calls;
    for (const QJsonObject& call : world.recordedAll()) {
        const QString method = call.value("method").toString();
        if (method.startsWith("/dzp/"))
            calls += QString("%1 %2 %3\n").arg(call.value("time").toString(), method, call.value("fault").toString())
                         .toStdString();
    }
    return calls;
}

class LuckDrawTest : public PromoTest
{
protected:
    void SetUp() override
    {
        PromoTest::SetUp();
        LuckDrawWheel::setPace(0, 0);
        BlockingHttp::setTimeout(std::chrono::seconds(30));
        stillWheel(&dialog);
    }

    // The tests follow the wheel's angles, not its pictures: no frame is painted.
    static void stillWheel(LuckDrawDialog* shown) { child<QWidget>(shown, "wgtTurntable")->setUpdatesEnabled(false); }

    QString countText() { return child<QLabel>(&dialog, "labRemainingCount")->text(); }
    QToolButton* doButton() { return child<QToolButton>(&dialog, "btnDo"); }
    bool countShown(const QString& text)
    {
        return TestEnv::waitUntil([&] { return countText() == text; });
    }

    // Runs the dialog; script runs inside it and must close it.
    void runWith(const std::function<void()>& script)
    {
        QTimer::singleShot(0, &dialog, [&, script] {
            script();
            dialog.close();
        });
        dialog.run();
    }

    LuckDrawDialog dialog;
};

// Both windows carry the product's name, as every other window does.
TEST_F(LuckDrawTest, BothWindowsAreTitledWithTheProductName)
{
    LuckDrawResultDialog result;
    EXPECT_EQ(dialog.windowTitle(), "Vantrel");
    EXPECT_EQ(result.windowTitle(), "Vantrel");
}

TEST_F(LuckDrawTest, EachPrizeStopsTheWheelOnItsSectorAndShowsItsText)
{
    std::vector<int> codes;
    for (const Prize& prize : kPrizes)
        codes.push_back(prize.code);
    LoggedInWorld world([&](render_standin::StandinConfig& config) {
        config.luckyDrawPrizes = codes;
        config.accounts.front().luckyDrawChances = int(codes.size());
    });
    const LuckDrawWheel& wheel = dialog.turningWheel();
    int furthest = 0;
    QObject::connect(
        &wheel, &LuckDrawWheel::sglTurned, &dialog, [&](int angle) { furthest = std::max(furthest, angle); });
    Answers answerer(wheel);

    runWith([&] {
        ASSERT_TRUE(countShown("（10）"));
        for (int i = 0; i < int(codes.size()); ++i) {
            furthest = 0;
            ASSERT_TRUE(TestEnv::waitUntil([&] { return doButton()->isEnabled(); })) << i;
            doButton()->click();
            ASSERT_TRUE(answerer.waitFor(i + 1));
            EXPECT_EQ(furthest, kPrizes[i].targetAngle) << "never beyond the target, code " << kPrizes[i].code;
        }
        ASSERT_TRUE(countShown("（0）"));
    });

    ASSERT_EQ(answerer.cards.size(), int(codes.size()));
    EXPECT_TRUE(answerer.messages().isEmpty());
    for (int i = 0; i < int(codes.size()); ++i) {
        const Prize& prize = kPrizes[i];
        EXPECT_EQ(LuckDrawWheel::targetAngleFor(prize.code), prize.targetAngle) << prize.code;
        EXPECT_EQ(answerer.cards[i].angle, prize.targetAngle) << prize.code;
        EXPECT_EQ(answerer.cards[i].texts, QStringList({ prize.title, prize.result, prize.sub })) << prize.code;
    }
}

TEST_F(LuckDrawTest, TheLastChanceUsedLeavesTheButtonOff)
{
    LoggedInWorld world([](render_standin::StandinConfig& config) {
        config.luckyDrawPrizes = { 9005 };
        config.accounts.front().luckyDrawChances = 1;
    });
    Answers answerer(dialog.turningWheel());
    bool offWhileTurning = true;
    QObject::connect(&dialog.turningWheel(), &LuckDrawWheel::sglTurned, &dialog,
        [&](int angle) { offWhileTurning = offWhileTurning && (angle == 0 || !doButton()->isEnabled()); });

    runWith([&] {
        ASSERT_TRUE(countShown("（1）"));
        EXPECT_TRUE(doButton()->isEnabled());
        doButton()->click();
        EXPECT_FALSE(doButton()->isEnabled()) << "off while the service draws";
        ASSERT_TRUE(answerer.waitFor(1));
        ASSERT_TRUE(countShown("（0）"));
        QTest::qWait(50);
        EXPECT_FALSE(doButton()->isEnabled());
    });
    EXPECT_TRUE(offWhileTurning);
    EXPECT_EQ(world.world().recorded("/dzp/client/lottery").size(), 1);
}

// The draw has spent its chance once asked for: closing the dialog while the
// wheel turns or while the service answers still shows the prize, over the
// closed dialog; the next opening shows the wheel at rest.
TEST_F(LuckDrawTest, ClosingDuringADrawStillShowsThePrize)
{
    struct Case
    {
        const char* name;
        int stallMs; // the draw's answer
        bool closeWhileTurning;
    };
    const Case cases[] = {
        { "closed while the wheel turns", 0, true },
        { "closed before the service answers", 400, false },
    };
    for (const Case& c : cases) {
        LoggedInWorld world([&c](render_standin::StandinConfig& config) {
            config.luckyDrawPrizes = { 2003 };
            config.accounts.front().luckyDrawChances = 2;
            if (c.stallMs)
                config.faults = { { "stall", QJsonObject { { "/dzp/client/lottery", c.stallMs } } } };
        });
        LuckDrawDialog drawDialog;
        stillWheel(&drawDialog);
        const LuckDrawWheel& wheel = drawDialog.turningWheel();
        Answers answerer(wheel);
        bool visibleWithResult = true;
        QObject::connect(
            &wheel, &LuckDrawWheel::sglStopped, &drawDialog, [&] { visibleWithResult = drawDialog.isVisible(); });
        QObject::connect(&wheel, &LuckDrawWheel::sglTurned, &drawDialog, [&](int angle) {
            if (c.closeWhileTurning && angle == 100) {
                EXPECT_TRUE(wheel.isSpinning());
                drawDialog.close();
            }
        });
        QTimer::singleShot(0, &drawDialog, [&] {
            auto* button = child<QToolButton>(&drawDialog, "btnDo");
            ASSERT_TRUE(TestEnv::waitUntil([&] { return button->isEnabled(); })) << c.name;
            button->click();
            if (!c.closeWhileTurning)
                drawDialog.close();
        });
        drawDialog.run();
        ASSERT_TRUE(answerer.waitFor(1)) << c.name << ": the prize is shown";
        ASSERT_EQ(answerer.cards.size(), 1) << c.name;
        EXPECT_EQ(answerer.cards[0].texts.value(2), "48线程1小时免费渲染券") << c.name;
        EXPECT_EQ(answerer.cards[0].angle, 760) << c.name;
        EXPECT_FALSE(visibleWithResult) << c.name;
        EXPECT_FALSE(drawDialog.isVisible()) << c.name;
        EXPECT_EQ(world.world().recorded("/dzp/client/lottery").size(), 1) << c.name;

        QTimer::singleShot(0, &drawDialog, [&] {
            EXPECT_EQ(wheel.angle(), 0) << c.name;
            EXPECT_FALSE(wheel.isSpinning()) << c.name;
            auto* count = child<QLabel>(&drawDialog, "labRemainingCount");
            EXPECT_TRUE(TestEnv::waitUntil([&] { return count->text() == "（1）"; }))
                << c.name << ": the count shows " << count->text().toStdString() << " after "
                << answerer.messages().size() << " messages, the last "
                << answerer.messages().value(answerer.messages().size() - 1).content.toStdString();
            drawDialog.close();
        });
        drawDialog.run();
    }
}

TEST_F(LuckDrawTest, ReopeningWhileTheWheelTurnsResetsNothing)
{
    LoggedInWorld world([](render_standin::StandinConfig& config) {
        config.luckyDrawPrizes = { 2003 };
        config.accounts.front().luckyDrawChances = 2;
    });
    Answers answerer(dialog.turningWheel());
    const LuckDrawWheel& wheel = dialog.turningWheel();
    int turnedWhenReopened = -1;
    QObject::connect(&wheel, &LuckDrawWheel::sglTurned, &dialog, [&](int angle) {
        if (angle == 100) {
            dialog.run();
            turnedWhenReopened = wheel.angle();
            EXPECT_TRUE(wheel.isSpinning());
        }
    });
    runWith([&] {
        ASSERT_TRUE(TestEnv::waitUntil([&] { return doButton()->isEnabled(); }));
        doButton()->click();
        ASSERT_TRUE(answerer.waitFor(1));
    });
    EXPECT_EQ(turnedWhenReopened, 100);
    EXPECT_EQ(answerer.cards.value(0).angle, 760);
}

// Until the service has answered, the count line shows no number: neither
// the form's nor the one before the draw.
TEST_F(LuckDrawTest, TheCountShowsNoNumberWhileItIsAskedFor)
{
    LoggedInWorld world([](render_standin::StandinConfig& config) {
        config.luckyDrawPrizes = { 9005 };
        config.accounts.front().luckyDrawChances = 3;
    });
    Answers answerer(dialog.turningWheel());
    const auto noNumber = [this] { return !countText().contains(QRegularExpression("[0-9]")); };
    runWith([&] {
        EXPECT_TRUE(noNumber()) << countText().toStdString();
        ASSERT_TRUE(countShown("（3）"));
        world.world().setFaults({ { "stall", QJsonObject { { "/dzp/client/get-remaining-number", 2000 } } } });
        doButton()->click();
        ASSERT_TRUE(answerer.waitFor(1));
        EXPECT_TRUE(TestEnv::waitUntil(noNumber)) << countText().toStdString();
        EXPECT_TRUE(countShown("（2）"));
    });
}

// Failures say that the request failed; the wheel does not turn for them.
TEST_F(LuckDrawTest, FailedRequestsSaySoAndTurnNothing)
{
    BlockingHttp::setTimeout(std::chrono::milliseconds(300));
    LoggedInWorld world([](render_standin::StandinConfig& config) { config.accounts.front().luckyDrawChances = 3; });
    Answers answerer(dialog.turningWheel());

    runWith([&] {
        ASSERT_TRUE(countShown("（3）"));
        for (const char* fault : { "fail", "stall" }) {
            world.world().setFaults(
                { { fault, QJsonObject { { "/dzp/client/lottery", fault[0] == 'f' ? 1 : 3000 } } } });
            ASSERT_TRUE(TestEnv::waitUntil([&] { return doButton()->isEnabled(); })) << fault;
            const int before = answerer.count();
            doButton()->click();
            ASSERT_TRUE(answerer.waitFor(before + 1)) << fault;
            ASSERT_EQ(answerer.messages().size(), before + 1) << fault;
            EXPECT_TRUE(answerer.messages().last().content.startsWith("抽奖失败")) << fault;
            EXPECT_EQ(dialog.turningWheel().angle(), 0) << fault;
        }
        // The count asked for after the last failure is in before the next fault.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return doButton()->isEnabled(); }));
        // Every count fails from here: the one asked for at the next opening
        // meets the fault even if a count of this opening were still on its
        // way, which the closing leaves unanswered.
        world.world().setFaults({ { "fail", QJsonObject { { "/dzp/client/get-remaining-number", -1 } } } });
    });
    EXPECT_EQ(answerer.count(), 2);

    // A count that cannot be had: 0, the button off, and a message.
    runWith([&] {
        ASSERT_TRUE(answerer.waitFor(3)) << callsOf(world.world());
        EXPECT_EQ(countText(), "（0）");
        EXPECT_FALSE(doButton()->isEnabled());
    });
    EXPECT_TRUE(answerer.messages().last().content.startsWith("获取抽奖次数失败"));
}

TEST_F(LuckDrawTest, TheSharedDialogCoversTheMainWindowWhereverItIs)
{
    LoggedInWorld world;
    QWidget main;
    main.setGeometry(40, 50, 900, 700);
    Functions::setGetMainWidgetCallback([&] { return &main; });
    QList<QRect> seen;
    for (const QRect& place : { QRect(40, 50, 1100, 720), QRect(100, 80, 1161, 872) }) {
        main.setGeometry(place);
        QTimer::singleShot(0, [&] {
            auto* open = qobject_cast<LuckDrawDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(open, nullptr);
            seen.append(open->geometry());
            open->close();
        });
        LuckDrawDialog::luckDraw();
    }
    Functions::setGetMainWidgetCallback({});
    EXPECT_EQ(seen, QList<QRect>({ QRect(40, 50, 1100, 720), QRect(100, 80, 1161, 872) }));
}

} // namespace
