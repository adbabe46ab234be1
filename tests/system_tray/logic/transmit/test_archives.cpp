/*
 * Builds archives as byte arrays for tests, mostly by running the 7zz and tar programs on files
 * laid out in fresh folders. Where a test needs an archive that does not agree with itself, a
 * finished one is patched in place: the patches keep every length, so offsets stay valid, and a
 * checksum that covers a changed size is computed again. zerosAs() supplies the raw material for
 * the archives with false sizes. In the other direction, unpackedTree() extracts an archive and
 * lets treeOf() read the result back for comparison.
 */
#include "test_archives.h"

#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

#include <algorithm>

#include <zlib.h>

namespace TestArchives {

QByteArray pack(const QString& workDir, const QStringList& switches, const QStringList& names)
{
    // The name ends in .7z whatever the format, since the "-t" switch settles the type.
    const QString archive = TestEnv::freshDir("archive") + "/made.7z";
    QProcess archiver;
    archiver.setWorkingDirectory(workDir);
    // A type switch from the caller replaces the default, so 7zz is given a type in either case.
    const bool typed = std::any_of(
        switches.begin(), switches.end(), [](const QString& s) { return s.startsWith(QLatin1String("-t")); });
    archiver.start("7zz",
        QStringList { "a", "-y" } + (typed ? QStringList() : QStringList { "-t7z" }) + switches
            + QStringList { archive } + names);
    archiver.waitForFinished(60000);
    return TestFiles::readFile(archive);
}

QByteArray archiveOf(const std::map<QString, QByteArray>& files, const QString& workDir, const QStringList& switches)
{
    const QString work = workDir.isEmpty() ? TestEnv::freshDir("pack") : workDir;
    QStringList names;
    for (const auto& file : files) {
        // A relative name may contain "..": with a work folder of deep/er, "../Vantrel" is written
        // to deep/Vantrel while the archive keeps "../Vantrel".
        const QString path = QDir::isAbsolutePath(file.first) ? file.first : work + "/" + file.first;
        QDir().mkpath(QFileInfo(path).path());
        TestFiles::writeFile(path, file.second);
        names << file.first;
    }
    // Full paths keep the names as given, ".." steps included.
    return pack(work, QStringList { "-spf" } + switches, names);
}

// Each name adds 1024 bytes: a 512-byte header and the four content bytes padded to a block. Two
// zero blocks end the archive, so three names give 4096 bytes.
QByteArray tarOf(const QStringList& names)
{
    constexpr int kBlock = 512;
    const QByteArray content = "data";
    QByteArray tar;
    for (const QString& name : names) {
        // The zero fill also ends the fields: "0000644" takes bytes 100 to 106 and leaves byte 107
        // as its terminator.
        QByteArray header(kBlock, '\0');
        const auto put = [&header](int offset, const QByteArray& field) { header.replace(offset, field.size(), field); };
        put(0, name.toUtf8().left(100));
        put(100, "0000644");
        put(108, "0000000");
        put(116, "0000000");
        // Sizes are octal text of eleven digits: 4 becomes 00000000004.
        put(124, QByteArray::number(content.size(), 8).rightJustified(11, '0'));
        put(136, "00000000000");
        // The checksum is summed with its own field read as eight spaces, so these go in before
        // the loop.
        put(148, QByteArray(8, ' '));
        put(156, "0");
        // The length is given because of the NUL inside, and the literal is split so that "\0"
        // does not swallow the zeros after it as one octal escape.
        put(257, QByteArray("ustar\0" "00", 8));
        unsigned sum = 0;
        for (const char byte : header)
            sum += static_cast<unsigned char>(byte);
        put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0' + ' ');
        tar += header + content + QByteArray(kBlock - content.size(), '\0');
    }
    return tar + QByteArray(2 * kBlock, '\0');
}

QByteArray sparseTar(qint64 claimedSize)
{
    const QString work = TestEnv::freshDir("sparse");
    TestFiles::writeFile(work + "/small.png", "small");
    QFile big(work + "/huge.png");
    big.open(QIODevice::WriteOnly);
    // Growing the empty file writes no data, which leaves a hole that --sparse can record instead
    // of zeros.
    big.resize(claimedSize);
    big.close();
    QProcess tar;
    tar.setWorkingDirectory(work);
    tar.start("tar", { "--sparse", "-cf", "made.tar", "small.png", "huge.png" });
    tar.waitForFinished(60000);
    QFile::remove(work + "/huge.png");
    return TestFiles::readFile(work + "/made.tar");
}

QByteArray zerosAs(const QString& format, qint64 size)
{
    const QString work = TestEnv::freshDir("zeros");
    QFile zeros(work + "/Cam01.png");
    zeros.open(QIODevice::WriteOnly);
    zeros.resize(size);
    zeros.close();
    QStringList switches { "-t" + format };
    // Headers left uncompressed, for understated() to reach.
    if (format == QLatin1String("7z"))
        switches << "-mhc=off";
    const QByteArray archive = pack(work, switches, { "Cam01.png" });
    QFile::remove(work + "/Cam01.png");
    return archive;
}

namespace {

QByteArray littleEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A 7z number in its four-byte form (below 2^28): 1110xxxx and three bytes,
// low first.
QByteArray sevenZipNumber(quint32 value)
{
    // For example, 1000000 is 0x0F4240 and becomes E0 40 42 0F.
    QByteArray number(4, '\0');
    number[0] = char(0xE0 | (value >> 24));
    for (int i = 0; i < 3; ++i)
        number[1 + i] = char(value >> (8 * i));
    return number;
}

quint32 crcOf(const char* data, int size)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(data), uInt(size)));
}

} // namespace

QByteArray gzipClaiming(qint64 size, quint32 claimedSize)
{
    // The trailer's last four bytes: the size modulo 2^32, little-endian.
    QByteArray gzip = zerosAs("gzip", size);
    return gzip.replace(gzip.size() - 4, 4, littleEndian(claimedSize));
}

QByteArray understated(const QString& format, qint64 size, quint32 claimedSize)
{
    QByteArray archive = zerosAs(format, size);
    if (format == QLatin1String("zip")) {
        // The local header's and the central directory's uncompressed size.
        const int central = archive.indexOf(QByteArray("PK\x01\x02", 4));
        archive.replace(22, 4, littleEndian(claimedSize));
        return archive.replace(central + 24, 4, littleEndian(claimedSize));
    }
    // 7z: the 32-byte start header gives the place of the header (left
    // uncompressed), whose first number of the file's size is the folder's
    // unpack size; the start header and the header each carry a CRC.
    const qint64 offset = 32 + qFromLittleEndian<quint64>(archive.constData() + 12);
    const int length = int(qFromLittleEndian<quint64>(archive.constData() + 20));
    // The search finds the size only in its four-byte form, which 7z uses from 2^21 up to 2^28 -
    // 1. The claimed size is written in the same form, so the header keeps its length.
    const int at = archive.indexOf(sevenZipNumber(quint32(size)), int(offset));
    archive.replace(at, 4, sevenZipNumber(claimedSize));
    // The header's CRC comes first: it lies in bytes 28 to 31, inside the 20 bytes from 12 on that
    // the start header's own CRC covers.
    archive.replace(28, 4, littleEndian(crcOf(archive.constData() + offset, length)));
    return archive.replace(8, 4, littleEndian(crcOf(archive.constData() + 12, 20)));
}

QByteArray corrupted(QByteArray archive)
{
    archive.replace(archive.size() / 2, 8, QByteArray(8, '\xff'));
    return archive;
}

QMap<QString, QByteArray> treeOf(const QString& folder)
{
    QMap<QString, QByteArray> tree;
    // Only files are listed, hidden ones included, so an empty folder leaves no trace in the tree.
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        tree.insert(QDir(folder).relativeFilePath(path), TestFiles::readFile(path));
    }
    return tree;
}

QMap<QString, QByteArray> unpackedTree(const QByteArray& archive)
{
    const QString folder = TestEnv::freshDir("compare");
    TestFiles::writeFile(folder + "/archive", archive);
    QProcess archiver;
    archiver.start("7zz", { "x", folder + "/archive", "-o" + folder + "/out", "-y" });
    archiver.waitForFinished(60000);
    return treeOf(folder + "/out");
}

} // namespace TestArchives
