#include "picture_decoder.h"
#include "test_pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>

namespace {

// The limit holds for each side alone: a picture long on one side only is
// as costly to decode (60000 x 8000 takes about 1.9 GB).
TEST(PictureDecoder, EitherSideOverTheLimitRefusesThePicture)
{
    const struct
    {
        int width;
        int height;
        bool accepted;
    } cases[] = {
        { 8192, 8192, true },
        { 8192, 1, true },
        { 1, 8192, true },
        { 8193, 1, false },
        { 1, 8193, false },
        { 8193, 8192, false },
        { 8192, 8193, false },
        { 60000, 8000, false },
        { 8000, 60000, false },
        { 20000, 20000, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        QByteArray header = TestPictures::pngHeader(c.width, c.height);
        QBuffer buffer(&header);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        QString error;
        EXPECT_EQ(PictureDecoder::acceptable(&buffer, error), c.accepted);
        if (c.accepted)
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        else
            EXPECT_EQ(error.toStdString(),
                QStringLiteral("picture of %1 x %2 over the limit of 8192 x 8192").arg(c.width).arg(c.height).toStdString());
    }
}

} // namespace
