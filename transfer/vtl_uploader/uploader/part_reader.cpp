/*
 * Reads byte ranges of one local file into the caller's buffer, reporting a range it cannot fill
 * as an error. Each read moves the shared file position, so calls must not overlap.
 */
#include "part_reader.h"

#include <QString>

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

Error PartReader::read(std::int64_t offset, std::int64_t size, char* buffer)
{
    std::int64_t filled = 0;
    if (file.seek(offset)) {
        // One read may return less than asked; 0 means the end and -1 an error.
        while (filled < size) {
            const qint64 read = file.read(buffer + filled, size - filled);
            if (read <= 0)
                break;
            filled += read;
        }
    }
    if (filled < size) {
        // Names the offset where the bytes ran out: 100 bytes from 500 in a 560-byte file reports
        // 560.
        return "read " + path + " at " + std::to_string(offset + filled) + ": "
            + (file.error() != QFileDevice::NoError ? file.errorString().toStdString()
                                                    : std::string("unexpected end of file"));
    }
    return std::nullopt;
}
