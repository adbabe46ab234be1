// The advert carousel with pictures from the stand-in: which adverts make it
// (pictures, dots, files), the order and wrap of the rotation, clicks on a
// picture, and the close button.
#include "promo_fixture.h"

#include "adv_widget.h"

#include "platform/private_folder.h"
#include "session.h"

#include <QJsonArray>
#include <QPointer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

constexpr int kRotateMs = 1000;

QJsonObject advert(const QString& image, const QString& link = QString())
{
    return { { "imgUrl", image }, { "goUrl", link } };
}

QString cached(int position)
{
    return PrivateFolder::cacheDir("pictures") + QStringLiteral("/adv_%1").arg(position);
}

// The picture area inside the rounded corners and above the dots.
const QRect kPictureArea(20, 20, 840, 480);

QImage asShown(const QString& file)
{
    return QPixmap(file)
        .scaled(880, 550, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .toImage()
        .copy(kPictureArea)
        .convertToFormat(QImage::Format_RGB32);
}

class AdvWidgetTest : public PromoTest
{
protected:
    void SetUp() override
    {
        PromoTest::SetUp();
        AdvWidget::setRotateInterval(kRotateMs);
        for (int position = 0; position < 12; ++position)
            QFile::remove(cached(position));
    }

    // Logs in to a stand-in naming these adverts and hands the carousel
    // the adverts of the log-in, as the main page does.
    void loadAdverts(const QJsonArray& adverts)
    {
        world
            = std::make_unique<LoggedInWorld>([&](render_standin::StandinConfig& config) { config.adverts = adverts; });
        QMap<QString, QString> horn;
        QMap<QString, QString> adv;
        ASSERT_TRUE(Session::instance()->getNewsMessage(horn, adv));
        ASSERT_EQ(adv.size(), adverts.size());
        QSignalSpy canShow(carousel.data(), &AdvWidget::sglCanShow);
        carousel->setAdvMsg(adv);
        ASSERT_TRUE(TestEnv::waitUntil([&] { return !canShow.isEmpty(); }));
        carousel->showWindow(0, 0);
    }

    // What the picture area paints.
    QImage shown() const
    {
        return carousel->findChild<QWidget*>("wgtPic")
            ->grab()
            .toImage()
            .copy(kPictureArea)
            .convertToFormat(QImage::Format_RGB32);
    }
    QStringList visibleDots() const
    {
        QStringList dots;
        for (int id = 0; id < 10; ++id)
            if (!dot(id)->isHidden())
                dots.append(dot(id)->objectName());
        return dots;
    }
    QRadioButton* dot(int id) const
    {
        return child<QRadioButton>(carousel.data(), qPrintable(QString("btn%1").arg(id)));
    }
    void press(const char* button) { child<QToolButton>(carousel.data(), button)->click(); }
    void clickPicture()
    {
        QTest::mouseClick(carousel->findChild<QWidget*>("wgtPic"), Qt::LeftButton, {}, QPoint(400, 200));
    }

    std::unique_ptr<LoggedInWorld> world;
    QPointer<AdvWidget> carousel { new AdvWidget };
    OpenedLinks opened;
};

// In the order of the addresses: a picture, a page, a picture with a local
// file for a link, an address without anything, a picture without a link.
// The page is what its address gave: it keeps its place and its dot with an
// empty picture area; the address without anything is left out.
TEST_F(AdvWidgetTest, AdvertsWhosePictureFailsAreLeftOutAndOnesThatDoNotDecodeShowNothing)
{
    // The steps go by hand: the 跳转失败 box runs an event loop, in which a
    // busy machine would let the rotation's timer move the carousel on too.
    AdvWidget::setRotateInterval(3600 * 1000);
    ModalAnswerer answerer;
    loadAdverts({ advert("/images/adverts/a.png", "/index/index/activity"), advert("/images/adverts/not-a-picture"),
        advert("/images/adverts/x.png", "file:///etc/passwd"), advert("/images/adverts/y-gone"),
        advert("/images/adverts/z.png") });

    for (int position : { 0, 1, 2, 4 })
        EXPECT_TRUE(QFile::exists(cached(position))) << position;
    EXPECT_FALSE(QFile::exists(cached(3)));
    EXPECT_TRUE(QPixmap(cached(1)).isNull()) << "a page is no picture";
    EXPECT_NE(asShown(cached(0)), asShown(cached(2))) << "each advert its own picture";
    EXPECT_NE(asShown(cached(2)), asShown(cached(4)));

    EXPECT_EQ(visibleDots(), QStringList({ "btn0", "btn1", "btn2", "btn3" }));
    QList<int> shownFiles;
    for (int step = 0; step < 4; ++step) {
        for (int position : { 0, 2, 4 })
            if (shown() == asShown(cached(position)))
                shownFiles.append(position);
        if (uniform(shown()))
            shownFiles.append(-1);
        EXPECT_TRUE(dot(step)->isChecked()) << step;
        clickPicture();
        press("btnNext");
    }
    EXPECT_EQ(shownFiles, QList<int>({ 0, -1, 2, 4 })) << "-1: the empty picture area";
    EXPECT_EQ(shown(), asShown(cached(0))) << "the rotation goes on past the empty one";
    EXPECT_EQ(
        opened.links(), QList<QUrl>({ QUrl(world->world().service().addresses().webBase() + "/index/index/activity") }))
        << "a local file and an empty link open nothing";
    ASSERT_EQ(answerer.seen.size(), 1) << "the local file's link failed";
    EXPECT_EQ(answerer.seen[0].title, "跳转失败");
}

TEST_F(AdvWidgetTest, RotationFollowsTheFilesTextOrderAndWrapsForward)
{
    QJsonArray adverts;
    for (int i = 0; i < 12; ++i)
        adverts.append(advert(QStringLiteral("/images/adverts/p%1.png").arg(i, 2, 10, QChar('0'))));
    loadAdverts(adverts);
    // adv_0, adv_1, adv_10, adv_11, adv_2, ... adv_9
    QList<int> order = { 0, 1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9 };
    EXPECT_EQ(visibleDots().size(), 10);

    for (int step = 0; step < 12; ++step) {
        EXPECT_EQ(shown(), asShown(cached(order[step]))) << "step " << step;
        press("btnNext");
    }
    EXPECT_EQ(shown(), asShown(cached(0))) << "the next arrow on the last picture wraps";
    press("btnLast");
    EXPECT_EQ(shown(), asShown(cached(0))) << "the previous arrow on the first keeps it";
    press("btnNext");
    press("btnNext");
    press("btnLast");
    EXPECT_EQ(shown(), asShown(cached(1)));

    // A dot shows its position; the next change follows a whole pause later.
    dot(3)->click();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(shown(), asShown(cached(order[3])));
    EXPECT_TRUE(dot(3)->isChecked());
    ASSERT_TRUE(TestEnv::waitUntil([&] { return shown() != asShown(cached(order[3])); }));
    EXPECT_GE(clock.elapsed(), kRotateMs * 9 / 10) << "a coarse timer may fire up to 5 % early";
    EXPECT_EQ(shown(), asShown(cached(order[4])));
}

TEST_F(AdvWidgetTest, CloseRemovesTheCarousel)
{
    loadAdverts({ advert("/images/adverts/only.png") });
    EXPECT_TRUE(carousel->isVisible());
    EXPECT_EQ(visibleDots(), QStringList({ "btn0" }));
    press("btnClose");
    EXPECT_FALSE(carousel->isVisible());
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return carousel.isNull();
    }));
}

TEST_F(AdvWidgetTest, EscapeClosesTheCarouselAsItsButtonDoes)
{
    loadAdverts({ advert("/images/adverts/only.png") });
    ASSERT_TRUE(carousel->isVisible());
    QTest::keyClick(carousel.data(), Qt::Key_Escape);
    EXPECT_FALSE(carousel->isVisible());
    ASSERT_TRUE(TestEnv::waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return carousel.isNull();
    }));
}

TEST_F(AdvWidgetTest, NoPictureNoCarousel)
{
    world = std::make_unique<LoggedInWorld>();
    QSignalSpy canShow(carousel.data(), &AdvWidget::sglCanShow);
    auto* batch = carousel->findChild<AdvPictureBatch*>();
    ASSERT_NE(batch, nullptr);
    QSignalSpy done(batch, &AdvPictureBatch::sglDone);
    carousel->setAdvMsg({});
    carousel->setAdvMsg({ { world->world().service().addresses().webBase() + "/images/adverts/gone", "" } });
    ASSERT_TRUE(TestEnv::waitUntil([&] { return !done.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(canShow.isEmpty());
    EXPECT_FALSE(carousel->isVisible());
    delete carousel.data();
}

} // namespace
