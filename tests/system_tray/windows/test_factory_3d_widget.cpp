// The walk-through product page: its pieces laid over the animation at every
// size, and its link signed in with the token of the moment of the click.
#include "promo_fixture.h"

#include "factory_3d_widget.h"

#include "account_registry.h"

#include <QLabel>
#include <QMovie>
#include <QTabWidget>
#include <QToolButton>
#include <QUrlQuery>

namespace {

using Factory3DTest = PromoTest;

// The sizes both grow and shrink, so a piece that only follows the page outward, or is placed once
// at construction, fails here.
TEST_F(Factory3DTest, PiecesFollowTheAnimationAtEverySize)
{
    Factory3DWidget page;
    page.show();
    auto* movieLabel = child<QLabel>(&page, "labMv");
    auto* button = child<QToolButton>(&page, "btnGo");
    auto* tabs = page.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(button->text(), "立即制作");
    EXPECT_EQ(tabs->tabText(0), "Orvisa");
    ASSERT_NE(movieLabel->movie(), nullptr);
    EXPECT_EQ(movieLabel->movie()->state(), QMovie::Running);

    for (const QSize& size : { QSize(893, 622), QSize(1200, 800), QSize(700, 500) }) {
        page.resize(size);
        // The label has to reach the new size first, because every expected position below is
        // computed from its geometry.
        ASSERT_TRUE(TestEnv::waitUntil([&] { return movieLabel->size() == size; }));
        const QRect area = movieLabel->geometry();
        EXPECT_EQ(movieLabel->movie()->scaledSize(), area.size());
        EXPECT_EQ(movieLabel->movie()->currentPixmap().size(), area.size()) << "the frame on show is stretched too";
        // Centred in integer halves, 20 above the lower edge.
        EXPECT_EQ(button->pos(), QPoint(area.x() + area.width() / 2 - 138 / 2, area.y() + area.height() - 36 - 20));
        QLabel* band = nullptr;
        QLabel* logo = nullptr;
        // The band and the logo are told apart by height alone: a direct child label 118 high is
        // the band, and another one besides the animation is the logo. Labels nested deeper, such
        // as inside the tabs, are left out of the search.
        for (QLabel* label : page.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (label != movieLabel)
                (label->height() == 118 ? band : logo) = label;
        }
        ASSERT_TRUE(band && logo);
        EXPECT_EQ(band->geometry(), QRect(area.topLeft(), QSize(area.width(), 118)));
        EXPECT_EQ(logo->geometry(), QRect(area.topLeft() + QPoint(30, 30), QSize(120, 36)));
        EXPECT_EQ(tabs->geometry(), QRect(0, 0, area.width(), 38));
    }
}

TEST_F(Factory3DTest, TheLinkCarriesTheTokenOfTheMomentOfTheClick)
{
    OpenedLinks opened;
    Factory3DWidget page;
    auto* button = child<QToolButton>(&page, "btnGo");
    // The page is built before anyone is logged in, so a token read in its constructor could not
    // match the first click.
    LoggedInWorld logged;
    SessionWorld& world = logged.world();
    const int userId = world.account().userId;
    const QString firstToken = world.service().accounts().token(userId);
    button->click();

    // A new log-in gets a new token; the next click carries it.
    LoggedInWorld again;
    const QString secondToken = again.world().service().accounts().token(userId);
    // With equal tokens the final comparison would also pass for a page that kept the first one.
    ASSERT_NE(firstToken, secondToken);
    button->click();

    ASSERT_EQ(opened.links().size(), 2);
    QStringList tokens;
    for (const QUrl& page : opened.links()) {
        EXPECT_TRUE(isHandedOver(page)) << "the token goes through a one-shot address";
        const QUrl link = forwardedLink(page);
        EXPECT_EQ(link.scheme(), "http");
        EXPECT_EQ(link.path(), "/orvisa.html");
        // The parameters sit after the "#", where the URL's own query does not reach. For
        // "/login?uid=5&session_token=t" the first 7 characters are cut and
        // "uid=5&session_token=t" is parsed; the assertion on the prefix makes that cut valid.
        const QString fragment = link.fragment();
        ASSERT_TRUE(fragment.startsWith("/login?")) << fragment.toStdString();
        const QUrlQuery query(fragment.mid(int(strlen("/login?"))));
        EXPECT_EQ(query.queryItemValue("uid"), QString::number(userId));
        tokens.append(query.queryItemValue("session_token"));
    }
    // The tokens are gathered in click order, so swapped or repeated ones fail.
    EXPECT_EQ(tokens, QStringList({ firstToken, secondToken }));
}

} // namespace
