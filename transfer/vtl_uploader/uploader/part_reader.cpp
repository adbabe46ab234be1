#include "part_reader.h"

#include <QCryptographicHash>
#include <QString>

#include <algorithm>

namespace {

// Small enough to stay in the cache between the read and the digest.
constexpr std::int64_t kPiece = 256 * 1024;

} // namespace

PartReader::PartReader(const std::string& path)
    : path(path)
    , file(QString::fromStdString(path))
{
}

Error PartReader::open()
{
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    return "open " + path + ": " + file.errorString().toStdString();
}

Error PartReader::read(std::int64_t offset, std::int64_t size, char* buffer, QByteArray* md5)
{
    QCryptographicHash digest(QCryptographicHash::Md5);
    std::int64_t filled = 0;
    if (file.seek(offset)) {
        while (filled < size) {
            const qint64 read = file.read(buffer + filled, std::min(kPiece, size - filled));
            if (read <= 0)
                break;
            digest.addData(buffer + filled, int(read));
            filled += read;
        }
    }
    if (filled < size) {
        return "read " + path + " at " + std::to_string(offset + filled) + ": "
            + (file.error() != QFileDevice::NoError ? file.errorString().toStdString()
                                                    : std::string("unexpected end of file"));
    }
    *md5 = digest.result();
    return std::nullopt;
}
