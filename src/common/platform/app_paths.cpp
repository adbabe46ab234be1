/*
 * Finds the folders and programs the client uses, letting environment variables override the
 * application and data folders.
 */
#include "app_paths.h"

#include "../filepath.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace {

// An unset variable and an empty one both give an empty string, which callers take as no override.
QString fromEnvironment(const char* name)
{
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? QString() : QDir::cleanPath(QString::fromLocal8Bit(value));
}

} // namespace

QString AppPaths::appDir()
{
    const QString redirected = fromEnvironment("VTL_APP_DIR");
    if (!redirected.isEmpty())
        return redirected;
    // Qt knows the program's folder only once an application object exists; before that the
    // working directory stands in.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

QString AppPaths::dataRoot()
{
    const QString redirected = fromEnvironment("VTL_DATA_DIR");
    if (!redirected.isEmpty())
        return redirected;
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/VTL");
}

QString AppPaths::tempDir()
{
    return QDir::tempPath();
}

QString AppPaths::programPath(const QString& name)
{
    QString file = name;
    // Drops the suffix in any case, so "tool.EXE" is looked up as "tool".
    if (file.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        file.chop(4);
    return Filepath::join({appDir(), file});
}

QString AppPaths::archiverPath()
{
    return Filepath::join({appDir(), "7z", "vtl_7z"});
}
