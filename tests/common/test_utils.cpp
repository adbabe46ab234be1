/*
 * Checks the Utils helpers for geometry, text, files, HTTP, commands and the scrambled program
 * argument with small fixed inputs. The HTTP tests ask a local server whose answers are set path
 * by path, and the file tests work in fresh folders. Output variables often start with a leftover
 * value such as "kept" or "stale", which shows whether a call leaves them alone or clears them.
 * The argument tests join the encoder in Utils to the decoder in ArgCodec, since the two must
 * agree.
 */
#include "arg_codec.h"
#include "local_http_server.h"
#include "test_env.h"
#include "utils.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

TEST(UtilsGeometry, CenterRectTruncatesTowardZero)
{
    EXPECT_EQ(Utils::getCenterRectBySize(QRect(0, 0, 120, 60), 40, 20), QRect(40, 20, 40, 20));
    // (120 - 121) / 2 is -0.5 and must give 0; rounding down would give -1.
    EXPECT_EQ(Utils::getCenterRectBySize(QRect(0, 0, 120, 60), 121, 20), QRect(0, 20, 121, 20));
    // A size larger than the frame is not cut to fit: 10 + (100 - 200) / 2 = -40.
    EXPECT_EQ(Utils::getCenterRectBySize(QRect(10, 10, 100, 100), 200, 200), QRect(-40, -40, 200, 200));
}

TEST(UtilsText, FloatAndUuid)
{
    EXPECT_EQ(Utils::floatToStr(2.5f, 2), "2.50");
    EXPECT_EQ(Utils::floatToStr(0.125f, 0), "0");
    // A large value must not turn into exponent form; a float holds 1234567 exactly.
    EXPECT_EQ(Utils::floatToStr(1234567.0f, 1), "1234567.0");
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString id = Utils::createUuid();
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // A set drops duplicates, so 50 entries mean 50 different ids.
    EXPECT_EQ(seen.size(), 50);
}

TEST(UtilsMac, ReadsAnAddressInTheServiceForm)
{
    QString mac = "stale";
    // A machine may have no address to give. Both outcomes are accepted, but a failure must empty
    // the text and not leave "stale" in it.
    if (Utils::getMac(mac))
        EXPECT_TRUE(QRegularExpression("^([0-9A-F]{2}:){5}[0-9A-F]{2}$").match(mac).hasMatch()) << mac.toStdString();
    else
        EXPECT_TRUE(mac.isEmpty());
}

TEST(UtilsFiles, ReadAndWriteWithTheirErrorTexts)
{
    const QString dir = TestEnv::freshDir("files");
    QString error, content = "kept";
    EXPECT_FALSE(Utils::readSimpleFile(dir + "/missing", error, content));
    EXPECT_TRUE(error.startsWith("文件打开失败: "));
    EXPECT_EQ(content, "kept");

    error.clear();
    // The length is given because the data holds a zero byte: 6 bytes of Chinese text, the zero
    // and 5 of "after" make 12. Reading the file as text stops at the zero. The folders a and b do
    // not exist yet and are made on the way.
    ASSERT_TRUE(Utils::simpleWriteFile(dir + "/a/b/c.txt", QByteArray("中文\0after", 12), error));
    ASSERT_TRUE(Utils::readSimpleFile(dir + "/a/b/c.txt", error, content));
    EXPECT_EQ(content, "中文");
    EXPECT_TRUE(error.isEmpty());

    // Empty data still makes a file; it is no reason to skip the write.
    ASSERT_TRUE(Utils::simpleWriteFile(dir + "/empty", QByteArray(), error));
    EXPECT_TRUE(QFileInfo(dir + "/empty").isFile());
    EXPECT_EQ(QFileInfo(dir + "/empty").size(), 0);

    EXPECT_FALSE(Utils::simpleWriteFile(dir + "/a", "x", error)) << "a folder is in the way";
    EXPECT_TRUE(error.startsWith("文件打开失败: "));
}

TEST(UtilsHttp, GetChecksStatusAndLength)
{
    LocalHttpServer server;
    server.setBody("/ok", "hello");
    // With no Content-Length the expected length counts as 0. Four bytes of body then disagree and
    // are refused, while the empty body below agrees and passes.
    server.setRawResponse("/nolength", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbody");
    server.setRawResponse("/empty", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");

    QByteArray body = "kept";
    QString error;
    ASSERT_TRUE(Utils::simpleHttpGet(server.url("/ok"), body, error, 1 << 20)) << error.toStdString();
    EXPECT_EQ(body, "hello");

    body = "kept";
    EXPECT_FALSE(Utils::simpleHttpGet(server.url("/missing"), body, error, 1 << 20));
    EXPECT_TRUE(error.startsWith("请求失败: ")) << error.toStdString();
    // A failed request must not touch the caller's buffer.
    EXPECT_EQ(body, "kept");

    EXPECT_FALSE(Utils::simpleHttpGet(server.url("/nolength"), body, error, 1 << 20));
    EXPECT_TRUE(error.startsWith("返回数据读取失败, 接收到的数据长度 4 响应的长度 0")) << error.toStdString();

    EXPECT_TRUE(Utils::simpleHttpGet(server.url("/empty"), body, error, 1 << 20));
    EXPECT_TRUE(body.isEmpty());
}

TEST(UtilsHttp, DownloadWritesOnlyOnSuccess)
{
    LocalHttpServer server;
    server.setBody("/file", "content");
    const QString dir = TestEnv::freshDir("download");
    QString error;
    ASSERT_TRUE(Utils::simpleDownloadFile(server.url("/file"), dir + "/sub/file", error, 1 << 20));
    QFile file(dir + "/sub/file");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "content");
    EXPECT_FALSE(Utils::simpleDownloadFile(server.url("/gone"), dir + "/gone", error, 1 << 20));
    // A failed request leaves no empty file at the target.
    EXPECT_FALSE(QFileInfo::exists(dir + "/gone"));
}

TEST(UtilsCommand, CapturesStandardOutputOnly)
{
    // The output is cut at its first zero byte, and standard error is left out.
    EXPECT_EQ(Utils::runSimpleCommand("/bin/sh", {"-c", "printf 'out\\0hidden'; echo err >&2"}), "out");
    // A program that cannot be started gives an empty text, the same as one that prints nothing.
    EXPECT_EQ(Utils::runSimpleCommand("/no/such/program", {}), "");
}

TEST(UtilsArgument, EncoderRoundTripsThroughTheProgramsDecoder)
{
    const QString json = R"({"url":"http://h/路径?a=b","save_filename":"/tmp/x y"})";
    const QString encoded = Utils::argCyclicShiftEncode(json);
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9+/=]+$").match(encoded).hasMatch());
    const QByteArray scrambled = QByteArray::fromBase64(encoded.toLatin1());
    // Undoing the Base64 alone must not give the JSON back, so the rotation beneath it is really
    // applied.
    EXPECT_NE(scrambled, json.toUtf8());
    const std::string decoded = ArgCodec::unscramble(scrambled.toStdString());
    EXPECT_EQ(QString::fromStdString(decoded), json);
}

TEST(UtilsArgument, RotationIsPerDigitAndUndoneForEveryAmount)
{
    // All 256 byte values with the amounts 0 to 8, so both ends, where nothing moves, are covered.
    for (int d = 0; d <= 8; ++d)
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(ArgCodec::rotateRight(ArgCodec::rotateLeft(static_cast<unsigned char>(b), d), d), b);
    // 0x81 is 1000 0001; the top digit comes round to the bottom and gives 0000 0011, which is
    // 0x03. A plain shift would lose it and give 0x02.
    EXPECT_EQ(ArgCodec::rotateLeft(0x81, 1), 0x03);
    EXPECT_EQ(ArgCodec::rotateLeft(0x81, 8), 0x81);
    EXPECT_EQ(ArgCodec::rotateLeft(0x81, 0), 0x81);
}
