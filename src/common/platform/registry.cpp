#include "registry.h"

#include "../filepath.h"
#include "app_paths.h"

#include <QMutex>
#include <QSettings>

namespace {

QMutex registryMutex;

QString groupOf(QString keyPath)
{
    keyPath.replace('\\', '/');
    while (keyPath.endsWith('/'))
        keyPath.chop(1);
    return keyPath;
}

} // namespace

QString Registry::filePath()
{
    return Filepath::join({AppPaths::dataRoot(), "registry"});
}

QVariant Registry::value(const QString& keyPath, const QString& name, const QVariant& fallback)
{
    QMutexLocker lock(&registryMutex);
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.beginGroup(groupOf(keyPath));
    return settings.value(name, fallback);
}

void Registry::setValue(const QString& keyPath, const QString& name, const QVariant& value)
{
    QMutexLocker lock(&registryMutex);
    Filepath::createDir(AppPaths::dataRoot());
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.beginGroup(groupOf(keyPath));
    settings.setValue(name, value);
    settings.endGroup();
    settings.sync();
}

void Registry::removeKey(const QString& keyPath)
{
    QMutexLocker lock(&registryMutex);
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.remove(groupOf(keyPath));
    settings.sync();
}

QStringList Registry::childKeys(const QString& keyPath)
{
    QMutexLocker lock(&registryMutex);
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.beginGroup(groupOf(keyPath));
    return settings.childGroups();
}

QStringList Registry::valueNames(const QString& keyPath)
{
    QMutexLocker lock(&registryMutex);
    QSettings settings(filePath(), QSettings::IniFormat);
    settings.beginGroup(groupOf(keyPath));
    return settings.childKeys();
}
