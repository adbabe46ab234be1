#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Builds update packages with the real archivers.
namespace PackageBuilder {

// A 7z archive of the files (relative path -> content), one block per file.
QByteArray sevenZip(const QMap<QString, QByteArray>& files);
// The 7z archive with bytes in the middle of its data overwritten: the
// listing still reads, the larger file fails its CRC while the smaller ones
// unpack.
QByteArray corruptSevenZip(const QMap<QString, QByteArray>& files);
// A tar archive whose members are named as given, "../" included; a content
// beginning with "->" makes the member a symbolic link to the rest.
QByteArray tar(const QMap<QString, QByteArray>& members);

} // namespace PackageBuilder
