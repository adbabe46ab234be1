// The notice line: its rotation in the order of the texts, the two fixed
// texts, and which links a click opens.
#include "promo_fixture.h"

#include "horn_widget.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

constexpr int kFirstMs = 150;
constexpr int kEveryMs = 400;

class HornWidgetTest : public PromoTest
{
protected:
    void SetUp() override
    {
        PromoTest::SetUp();
        HornWidget::setPace(kFirstMs, kEveryMs);
        horn = std::make_unique<HornWidget>();
        button = child<QPushButton>(horn.get(), "btnHornMsg");
    }

    QString text() const { return button->text(); }

    // The texts shown, each as it first appears, until count have been seen.
    QStringList watch(int count, QList<qint64>* at = nullptr)
    {
        QStringList seen;
        QElapsedTimer clock;
        clock.start();
        QString last = text();
        TestEnv::waitUntil([&] {
            if (text() != last) {
                last = text();
                seen.append(last);
                if (at)
                    at->append(clock.elapsed());
            }
            return seen.size() >= count;
        });
        return seen;
    }

    int timers() const { return horn->findChildren<QTimer*>().size(); }

    std::unique_ptr<HornWidget> horn;
    QPushButton* button = nullptr;
    OpenedLinks opened;
};

TEST_F(HornWidgetTest, NoticesRotateInTheOrderOfTheirTexts)
{
    // Distinct texts so that each step shows as a change; C sorts last whatever the answer's order.
    horn->setData({ { "C 维护通知", "https://c.example/" }, { "A 新功能", "http://a.example/a" }, { "B 优惠", "" } });
    ASSERT_EQ(timers(), 1);
    const QTimer* timer = horn->findChild<QTimer*>();
    EXPECT_EQ(timer->interval(), kFirstMs) << "the first notice has a pause of its own";
    QList<qint64> at;
    EXPECT_EQ(watch(4, &at), QStringList({ "A 新功能", "B 优惠", "C 维护通知", "A 新功能" }));
    ASSERT_EQ(at.size(), 4);
    EXPECT_GE(at[0], kFirstMs - 20);
    EXPECT_EQ(timer->interval(), kEveryMs) << "then one pause for every later notice";
    EXPECT_EQ(timers(), 1);
}

TEST_F(HornWidgetTest, FixedTextsBeforeNoticesAndWithoutThem)
{
    EXPECT_EQ(text(), "兔年大吉！");
    button->click();

    horn->setData({});
    EXPECT_EQ(text(), "请保证余额充足，欠费将停止渲染");
    QTest::qWait(kFirstMs + kEveryMs);
    EXPECT_EQ(text(), "请保证余额充足，欠费将停止渲染") << "no rotation without notices";
    EXPECT_EQ(timers(), 0);
    button->click();
    EXPECT_TRUE(opened.links().isEmpty());

    // An empty map later shows the reminder only until the next step.
    horn->setData({ { "唯一通知", "" } });
    watch(1);
    horn->setData({});
    EXPECT_EQ(text(), "请保证余额充足，欠费将停止渲染");
    EXPECT_EQ(watch(1), QStringList({ "唯一通知" }));
}

TEST_F(HornWidgetTest, AClickOpensTheWebLinkOfTheNoticeOnShow)
{
    ModalAnswerer answerer;
    horn->setData({ { "1 网页", "https://www.example.com/notice?id=1" }, { "2 无链接", "" },
        { "3 本地文件", "file:///etc/passwd" }, { "4 脚本", "javascript:alert(1)" } });
    button->click();
    EXPECT_TRUE(opened.links().isEmpty()) << "no link before the first notice";

    QStringList clicked;
    for (int i = 0; i < 4; ++i) {
        clicked.append(watch(1));
        button->click();
    }
    EXPECT_EQ(clicked, QStringList({ "1 网页", "2 无链接", "3 本地文件", "4 脚本" }));
    EXPECT_EQ(opened.links(), QList<QUrl>({ QUrl("https://www.example.com/notice?id=1") }));
    // The file and the script are no web pages: the link failed.
    ASSERT_EQ(answerer.seen.size(), 2);
    EXPECT_EQ(answerer.seen[0].title, "跳转失败");
    EXPECT_EQ(answerer.seen[1].title, "跳转失败");
}

TEST_F(HornWidgetTest, NewNoticesReplaceTheOldOnesWithoutASecondTimer)
{
    horn->setData({ { "A", "" }, { "B", "" }, { "C", "" } });
    EXPECT_EQ(watch(2), QStringList({ "A", "B" }));
    // Two steps taken: the next is position 2 of the new map.
    horn->setData({ { "X", "" }, { "Y", "" }, { "Z", "" }, { "W", "" } });
    EXPECT_EQ(watch(2), QStringList({ "Y", "Z" }));
    EXPECT_EQ(timers(), 1);
}

} // namespace
