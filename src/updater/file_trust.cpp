/*
 * Checks type, owner and write permission of a path in turn, and reports the first test that
 * fails.
 */
#include "file_trust.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool FileTrust::isPrivate(const QString& path, QString& reason)
{
    struct stat st;
    // lstat() describes a symbolic link itself, not its target, so a link fails the regular-file
    // test below.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = QStringLiteral("不是普通文件");
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        reason = QStringLiteral("不属于当前用户");
        return false;
    }
    // Mode 0644 passes, while 0664 is refused for its group write bit.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        reason = QStringLiteral("其他用户可写");
        return false;
    }
    return true;
}
