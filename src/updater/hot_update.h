#pragma once

#include <QString>

// Lays a hot-update package over the install folder so that a bad package
// leaves the installed files as they were: the package is unpacked into a
// staging folder inside the install first, and its files are moved over
// only when it unpacked in full and every entry stays inside the install.
class HotUpdate
{
public:
    HotUpdate(QString package, QString installDir, QString stagingDir);

    // True when every file of the package now lies in the install folder.
    // Logs why a package was refused. The staging folder is removed again.
    bool apply();
    // Why the last apply() failed (the archiver's text when it failed).
    QString errorMessage() const;

private:
    bool entriesStayInside();
    bool refuse(const char* logText, const QString& detail);

    QString package;
    QString installDir;
    QString stagingDir;
    QString error;
};
