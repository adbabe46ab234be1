#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <map>

// Archives for the tests, made by the archiver itself.
namespace TestArchives {

// Packs names (files or folders in workDir, or absolute) with the extra
// switches into a 7z archive, or one of the format a "-t" switch names; the
// archive's bytes.
QByteArray pack(const QString& workDir, const QStringList& switches, const QStringList& names);

// Writes the files (name -> content; names relative to workDir may step out of
// it with "..") and packs them under the names as given, with the extra
// switches (as pack: "-tzip" for a zip archive).
QByteArray archiveOf(
    const std::map<QString, QByteArray>& files, const QString& workDir = QString(), const QStringList& switches = {});

// A tar archive (ustar) of small files under the names as given, byte for
// byte: names the file system or the archiver would not store (line breaks,
// ".." steps after them) included. Names up to 100 bytes.
QByteArray tarOf(const QStringList& names);

// A small tar archive whose listing claims a file of claimedSize bytes (a
// sparse file: the archive holds almost no data).
QByteArray sparseTar(qint64 claimedSize);

// An archive of the format ("7z", "zip", "gzip", "bzip2", "xz") holding one
// file of size zero bytes.
QByteArray zerosAs(const QString& format, qint64 size);

// A gzip stream of size zero bytes whose trailer claims claimedSize.
QByteArray gzipClaiming(qint64 size, quint32 claimedSize);

// A 7z or zip archive of one file of size zero bytes whose headers claim
// claimedSize instead.
QByteArray understated(const QString& format, qint64 size, quint32 claimedSize);

// The archive with bytes in the middle of its data overwritten: the listing
// still reads, unpacking fails its CRC.
QByteArray corrupted(QByteArray archive);

// Every file below a folder, by its relative path, with its content.
QMap<QString, QByteArray> treeOf(const QString& folder);

// What the archive (its bytes) unpacks to, as treeOf gives it.
QMap<QString, QByteArray> unpackedTree(const QByteArray& archive);

} // namespace TestArchives
