#pragma once

#include <QList>
#include <QString>

// Finds the 3ds Max installations that the registry names and copies the
// plug-in's start-up script into one of them.
class PluginInstaller
{
public:
    PluginInstaller() = delete;

    struct Installation
    {
        QString maxExePath; // the installation's 3dsmax.exe, which exists
        QString productName;
    };

    // Every sub-key of the 3ds Max key, then of its "14.0" key, whose
    // "Installdir" holds a 3dsmax.exe, in the registry's order.
    static QList<Installation> findInstallations();

    // Copies "maxscript/vantrel_startup.mse" of the client's folder into
    // "stdplugs/vtl" beside maxExePath, replacing an older copy. On failure
    // message holds the user-facing text.
    static bool install(const QString& maxExePath, QString& message);

    static QString sourceScriptPath();
    static QString targetScriptPath(const QString& maxExePath);
};
