/*
 * Claims the wanted name with mkdir itself, and inspects what is there only after EEXIST, so no
 * gap lies between finding a name free and taking it.
 */
#include "private_temp_folder.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateTempFolder {

namespace {

bool ownPlainFolder(const QByteArray& path)
{
    // lstat does not follow a link, so a link to a folder fails S_ISDIR.
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

} // namespace

QString prepare(const QString& wanted)
{
    const QByteArray path = QFile::encodeName(wanted);
    if (::mkdir(path.constData(), 0700) == 0)
        return wanted;
    if (errno == EEXIST && ownPlainFolder(path) && ::chmod(path.constData(), 0700) == 0)
        return wanted;
    QByteArray pattern = path + "_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return QString();
    return QFile::decodeName(pattern);
}

} // namespace PrivateTempFolder
