#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// Stand-in for the Windows registry: one INI file "registry" under the data
// root, with the registry's key paths as groups, e.g.
// "HKEY_CURRENT_USER/Software/VTL" holding "server_port".
class Registry
{
public:
    Registry() = delete;

    static QVariant value(const QString& keyPath, const QString& name, const QVariant& fallback = {});
    static void setValue(const QString& keyPath, const QString& name, const QVariant& value);
    static void removeKey(const QString& keyPath);
    static QStringList childKeys(const QString& keyPath);
    static QStringList valueNames(const QString& keyPath);

    static QString filePath();
};
