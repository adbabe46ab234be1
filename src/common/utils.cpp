/*
 * Gathers stateless helpers for geometry, text, files, HTTP and external commands. The fallible
 * file and HTTP calls return false and put a user-facing reason in error, which they leave alone
 * on success. A download chains two of them: the whole body is fetched into memory, then written
 * to disk. File text and command output share one conversion that stops at the first zero byte.
 */
#include "utils.h"

#include "arg_codec.h"
#include "blocking_http.h"
#include "filepath.h"

#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QUuid>

namespace {

// Text up to the first zero byte, as UTF-8.
QString utf8UpToNul(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

} // namespace

QRect Utils::getCenterRectBySize(const QRect& area, int width, int height)
{
    // An area at 0,0 of 1920x1080 and a size of 400x300 give left 760, top 390. A size larger than
    // the area gives a negative offset, so the result overhangs both sides.
    const int left = area.left() + (area.width() - width) / 2;
    const int top = area.top() + (area.height() - height) / 2;
    return QRect(left, top, width, height);
}

QString Utils::floatToStr(float value, int precision)
{
    // Fixed notation, never an exponent: 2.5 with precision 2 gives "2.50".
    return QString::number(double(value), 'f', precision);
}

QString Utils::createUuid()
{
    QString text = QUuid::createUuid().toString();
    // Leaves 32 hexadecimal digits.
    text.remove('{').remove('}').remove('-');
    return text;
}

// The MAC address in the form the service knows ("%02X:..." upper case).
// Every hardware interface that has an address counts; as with the adapter
// enumeration it replaces, the last one listed wins.
bool Utils::getMac(QString& mac)
{
    mac.clear();
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        const QString address = iface.hardwareAddress().toUpper();
        // Six pairs and five colons make 17 characters; interfaces with no address or one of
        // another length are skipped.
        if (address.size() != 17 || address == QLatin1String("00:00:00:00:00:00"))
            continue;
        mac = address;
    }
    return !mac.isEmpty();
}

bool Utils::readSimpleFile(const QString& path, QString& error, QString& content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("文件打开失败: ") + file.errorString();
        return false;
    }
    content = utf8UpToNul(file.readAll());
    file.close();
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("文件读取失败: ") + file.errorString();
        return false;
    }
    return true;
}

bool Utils::simpleWriteFile(const QString& path, const QByteArray& data, QString& error)
{
    // The parent folder is created first, since opening a file for writing does not create it.
    Filepath::createDir(Filepath::dir(path));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = QStringLiteral("文件打开失败: ") + file.errorString();
        return false;
    }
    const qint64 written = file.write(data);
    file.close();
    // write() may only buffer; close() flushes, so a late failure such as a full disk shows in
    // error() only now.
    if (written != data.size() || file.error() != QFileDevice::NoError) {
        error = QStringLiteral("文件写入失败, 写入的长度 %1 数据长度 %2 %3")
                    .arg(written)
                    .arg(data.size())
                    .arg(file.errorString());
        return false;
    }
    return true;
}

bool Utils::simpleHttpGet(const QString& url, QByteArray& body, QString& error, qint64 maxBytes)
{
    const BlockingHttp::Reply reply = BlockingHttp::get(url, maxBytes);
    if (reply.failed) {
        error = QStringLiteral("请求失败: ") + reply.errorString;
        return false;
    }
    // Set before the length check, so body can hold partial data when false is returned.
    body = reply.body;
    if (reply.contentLength != reply.body.size()) {
        error = QStringLiteral("返回数据读取失败, 接收到的数据长度 %1 响应的长度 %2 %3")
                    .arg(reply.body.size())
                    .arg(reply.contentLength)
                    .arg(reply.errorString);
        return false;
    }
    return true;
}

bool Utils::simpleDownloadFile(const QString& url, const QString& path, QString& error, qint64 maxBytes)
{
    QByteArray body;
    // A failed request returns before path is touched, so an existing file there survives.
    if (!simpleHttpGet(url, body, error, maxBytes))
        return false;
    return simpleWriteFile(path, body, error);
}

QString Utils::runSimpleCommand(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Waits without a time limit. An empty result means either a failed start or no output.
    if (!process.waitForStarted(-1))
        return QString();
    process.waitForFinished(-1);
    return utf8UpToNul(process.readAllStandardOutput());
}

QString Utils::argCyclicShiftEncode(const QString& text)
{
    const std::string scrambled = ArgCodec::scramble(text.toUtf8().toStdString());
    // The explicit size keeps zero bytes; Base64 is ASCII, so fromLatin1 loses nothing.
    return QString::fromLatin1(QByteArray(scrambled.data(), int(scrambled.size())).toBase64());
}
