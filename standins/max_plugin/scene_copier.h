#pragma once

#include <QString>

// Copies a scene folder, with everything in it, into a new folder of the
// plug-in's own under the temporary folder, "vantrel_yyyyMMddHHmmss", as the
// plug-in collects a scene before it hands it to the client.
class SceneCopier
{
public:
    SceneCopier() = delete;

    // The new folder; empty when the copy failed.
    static QString copyToOwnFolder(const QString& sceneDir);
};
