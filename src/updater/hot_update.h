#pragma once

#include "output_limits.h"

#include <QString>

#include <optional>

// Lays a hot-update package over the install folder so that a bad package
// leaves the installed files as they were: the package is unpacked into a
// staging folder inside the install first, and its files are moved over
// only when it unpacked in full and every entry stays inside the install.
// The unpacking is held to what the package lists, as a result's is.
class HotUpdate
{
public:
    HotUpdate(QString package, QString installDir, QString stagingDir);

    enum class Result
    {
        Applied, // every file of the package now lies in the install folder
        Refused, // the package did not unpack, or is bad: nothing of it is used
        Postponed, // the package unpacked, but the install could not take
                   // it now (a file that cannot be replaced); the install is
                   // as it was, the package may be tried again at the next start
    };
    // Logs why a package was not applied. The staging folder is removed again.
    Result apply();
    // Why the last apply() failed (the archiver's text when it failed).
    QString errorMessage() const;

private:
    // The package's listing when every entry stays inside, its sizes are
    // vouched for and it fits on the disk; nullopt after refuse().
    std::optional<OutputLimits> inspect();
    Result refuse(const char* logText, const QString& detail, Result result = Result::Refused);

    QString package;
    QString installDir;
    QString stagingDir;
    QString error;
};
