#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Archives a hostile render service could send, written byte by byte: quick
// to make, whatever they claim or unpack to.
namespace HostileArchives {

// A 7z archive of count empty files named folder + "/f000000" and on, its
// header compressed (Deflate), as the archiver would make it but in a second.
QByteArray emptyFiles7z(int count, const QString& folder);

// A zip entry of zeros.
struct ZipEntry
{
    QString name;
    qint64 mebibytes = 0; // the zeros its data inflates to, in MiB
    quint32 listedSize = 0; // the size its central directory lists
    // Sizes and CRC follow the data (a data descriptor), the local header's
    // are 0: the archiver inflates to the end of the data, whatever is
    // listed, and finds the CRC right ("Everything is Ok").
    bool descriptor = false;
};
// A zip archive of the entries (Deflate; an empty entry is stored).
QByteArray zipOf(const QList<ZipEntry>& entries);

// count empty entries "e000000"..., then the entries.
QList<ZipEntry> emptyEntries(int count);

} // namespace HostileArchives
