// The font bundle beside the programs: registered at start, it makes the two
// families of the style sheets resolve to its fonts; without it start-up goes
// on with one warning per missing part.
#include "style.h"
#include "test_env.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// Must match the family names inside the font files and in the style sheets to the letter, because
// fonts are looked up by this text.
const QString kRegular = QStringLiteral("Alibaba PuHuiTi 2.0 55 Regular");
const QString kSemiBold = QStringLiteral("Alibaba PuHuiTi 2.0 75 SemiBold");

// glog passes messages of all severities to a sink, possibly from several threads, hence the
// filter and the lock.
class WarningSink : public google::LogSink
{
public:
    void send(google::LogSeverity severity, const char*, const char*, int, const google::LogMessageTime&,
        const char* message, size_t length) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (severity == google::GLOG_WARNING)
            warnings.emplace_back(message, length);
    }
    // Moving the list out leaves it empty, so the next call returns just the warnings logged since
    // this one.
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::move(warnings);
    }

private:
    std::mutex mutex;
    std::vector<std::string> warnings;
};

// Pixels of `text` that `font` paints black on white.
int inkOf(const QFont& font, const QString& text)
{
    QImage image(200, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    painter.end();
    int ink = 0;
    // Edges are smoothed into greys, so a pixel counts as ink when it is darker than the middle
    // value of 128.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qGray(image.pixel(x, y)) < 128;
    return ink;
}

} // namespace

TEST(StyleFonts, MissingBundleWarnsOnceEachThenTheBundleProvidesBothFamilies)
{
    WarningSink sink;
    google::AddLogSink(&sink);

    // The run without a bundle has to come first: registered fonts stay for the whole process, and
    // the family would then be found.
    TestEnv::setEnv("VTL_APP_DIR", TestEnv::freshDir("no_bundle"));
    Style::registerCustomFont();
    EXPECT_EQ(
        sink.take(), (std::vector<std::string> { "注册资源文件失败", "注册regular字体失败", "注册bold字体失败" }));
    EXPECT_FALSE(QFontDatabase().families().contains(kRegular));

    const QString appDir = TestEnv::freshDir("app");
    ASSERT_TRUE(QFile::link(TestEnv::binDir() + "/fonts.rcc", appDir + "/fonts.rcc"));
    TestEnv::setEnv("VTL_APP_DIR", appDir);
    Style::registerCustomFont();
    EXPECT_TRUE(sink.take().empty());
    // glog holds a plain pointer to the sink, so it has to be removed before the local object goes
    // out of scope.
    google::RemoveLogSink(&sink);

    EXPECT_TRUE(QFile::exists("://Alibaba_PuHuiTi_2.0_55_Regular_55_Regular.ttf"));
    EXPECT_TRUE(QFile::exists("://Alibaba_PuHuiTi_2.0_75_SemiBold_75_SemiBold.ttf"));
    for (const QString& family : { kRegular, kSemiBold }) {
        SCOPED_TRACE(family.toStdString());
        QFont font(family);
        font.setPixelSize(16);
        // Qt silently substitutes another font for an unknown family; QFontInfo names the one
        // really used.
        EXPECT_EQ(QFontInfo(font).family(), family);
        // The bundled fonts carry the Chinese texts of the windows themselves.
        const QString text = QStringLiteral("我已知晓确定");
        EXPECT_TRUE(QFontMetrics(font).inFont(text.at(0)));
        EXPECT_GT(inkOf(font, text), 100);
    }
    QFont regular(kRegular);
    QFont semiBold(kSemiBold);
    regular.setPixelSize(20);
    semiBold.setPixelSize(20);
    // With the same text and size, heavier strokes cover more pixels. If both names led to one
    // font, the counts would be equal.
    EXPECT_GT(inkOf(semiBold, "渲染完成"), inkOf(regular, "渲染完成"));
}
