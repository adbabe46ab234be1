#pragma once

#include <QString>
#include <QStringList>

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

    // Whether an archive path, taken relative to a folder, stays inside it.
    static bool staysInside(const QString& relativePath);

private:
    bool entriesStayInside() const;
    bool unpackToStaging() const;
    bool stagedLinksStayInside() const;
    bool collectStaged(QStringList& dirs, QStringList& files) const;
    bool moveStaged(const QStringList& dirs, const QStringList& files) const;

    QString package;
    QString installDir;
    QString stagingDir;
};
