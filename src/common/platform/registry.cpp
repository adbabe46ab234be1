#include "registry.h"

#include "../filepath.h"
#include "app_paths.h"
#include "private_file.h"
#include "private_folder.h"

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

namespace {

// Runs fn on the settings file opened at the key, under the lock that keeps
// two threads from rewriting the file at once.
template <typename Fn>
auto atKey(const QString& keyPath, Fn fn)
{
    QMutexLocker lock(&registryMutex);
    PrivateFolder::dataRoot();
    // Made private before the first write; the writes keep the file's mode.
    PrivateFile::ensure(Registry::filePath());
    QSettings settings(Registry::filePath(), QSettings::IniFormat);
    settings.beginGroup(groupOf(keyPath));
    return fn(settings);
}

} // namespace

QVariant Registry::value(const QString& keyPath, const QString& name, const QVariant& fallback)
{
    return atKey(keyPath, [&](QSettings& settings) { return settings.value(name, fallback); });
}

void Registry::setValue(const QString& keyPath, const QString& name, const QVariant& value)
{
    atKey(keyPath, [&](QSettings& settings) {
        settings.setValue(name, value);
        settings.sync();
    });
}

void Registry::removeKey(const QString& keyPath)
{
    atKey(QString(), [&](QSettings& settings) {
        settings.remove(groupOf(keyPath));
        settings.sync();
    });
}

QStringList Registry::childKeys(const QString& keyPath)
{
    return atKey(keyPath, [](QSettings& settings) { return settings.childGroups(); });
}

QStringList Registry::valueNames(const QString& keyPath)
{
    return atKey(keyPath, [](QSettings& settings) { return settings.childKeys(); });
}
