#pragma once

#include <QString>

// Where the programs live and where they keep their files. On Windows these
// were fixed: the executable's folder and "C:/ProgramData/VTL". Here each can
// be redirected by an environment variable so that nothing touches the real
// home folder under test:
//   VTL_APP_DIR   the application folder (executables, log/, update/, maxscript/ ...)
//   VTL_DATA_DIR  the data root (settings database, plug-in INI, registry)
//   TMPDIR        the temporary folder
class AppPaths
{
public:
    AppPaths() = delete;

    static QString appDir();
    static QString dataRoot();
    static QString tempDir();

    // Absolute path of one of the system's programs in the application
    // folder; Windows names lose their ".exe".
    static QString programPath(const QString& name);
    // The 7-Zip console program in the folder "7z" of the application folder.
    static QString archiverPath();
};
