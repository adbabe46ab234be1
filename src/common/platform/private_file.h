#pragma once

#include <QString>

// Files of the client's own that may hold what only the current user should
// read (the settings database with the login number and the download records,
// the plug-in INI, the registry file, the lock files): made with mode 0600,
// and one found with a wider mode (left by an earlier client) tightened to
// 0600. A link, or a file of another user, is left as it is.
class PrivateFile
{
public:
    PrivateFile() = delete;

    // Creates path empty when absent, then tightens it. False when it is not
    // a plain file of this user or cannot be made.
    static bool ensure(const QString& path);
    // Tightens an open file of ours; false when it is not a plain file of this user.
    static bool tighten(int fd);
};
