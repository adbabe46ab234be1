#pragma once

#include <QString>

// Whether a file found in a shared folder (the temporary folder) may be
// trusted: a regular file, not a link, owned by the current user and
// writable by nobody else.
class FileTrust
{
public:
    FileTrust() = delete;

    // False with the reason in reason when the file must not be used.
    static bool isPrivate(const QString& path, QString& reason);
};
