#pragma once

#include <QString>

// Applies what is waiting to be installed: a verified full installer from
// the temporary folder, started in place of the client, or else a verified
// hot-update package from the folder "update" of the application folder.
class UpdateCheck
{
public:
    enum class Outcome {
        ClientMayStart,
        InstallerStarted, // the launcher ends without starting the client
    };

    UpdateCheck(QString appDir, QString tempDir);

    Outcome checkUpdate();

private:
    bool startFullInstaller();
    void applyHotUpdate();
    // Compares the check file's text, exactly, with the file's MD5.
    static bool verify(const QString& file, const QString& checkFile);

    QString appDir;
    QString tempDir;
};
