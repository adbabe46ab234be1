#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>

// A temporary install of the launcher: the real Vantrel and the real 7-Zip
// beside a fake tray client (a script that records how it was started into
// "client_calls.txt", or keeps running when its first argument is "stay"),
// with a temporary folder (its name holds blanks) and a data root of its own.
class LauncherTree
{
public:
    LauncherTree();
    ~LauncherTree();

    QString path(const QString& relative) const;
    void write(const QString& relative, const QByteArray& content);
    void writeScript(const QString& absolutePath, const QByteArray& script, bool executable = true);
    QByteArray read(const QString& relative) const;
    bool exists(const QString& relative) const;

    // Replaces the launcher's link by a copy, as installed, and stops
    // pointing the application folder at the tree: the launcher finds it
    // beside itself.
    void installLauncherCopy();

    // Runs the launcher as a user would start it (the first copy), or as
    // the first copy starts the elevated one; waits for it and returns its
    // exit code (-1 when it did not end).
    int run(const QStringList& arguments, qint64* elapsedMs = nullptr);
    int runElevated(const QStringList& arguments, qint64* elapsedMs = nullptr);
    // Starts a program that keeps running; it is ended with the tree.
    QProcess& startProgram(const QString& program, const QStringList& arguments);
    // Runs the launcher without the rights by which root passes every
    // permission check, so that a read-only folder holds for root as well.
    bool asPlainUser = false;
    // The size in bytes that no file the launcher (or its archiver) writes
    // may pass, as on a nearly full disk: a write beyond it fails with
    // "File too large". 0 for no limit.
    qint64 fileSizeLimit = 0;

    QStringList clientCalls() const;
    // Waits until the fake client was started at least once.
    bool waitForClientCall(int timeoutMs = 15000) const;
    // Every line of the launcher's INFO log files.
    QString log() const;
    QStringList logFiles() const;
    // The installed files (logs, the update folder and the client's record
    // excepted): relative path -> a short content itself, a longer one's
    // MD5, or "-> target" for a link.
    std::map<std::string, std::string> installedFiles() const;

    // Lays a hot-update package and its check file into "update".
    void putPackage(const QByteArray& package, const QByteArray& checkText);
    // Lays a full installer (executable unless told) and its check file into
    // the temporary folder.
    void putInstaller(const QByteArray& script, const QByteArray& checkText, bool executable = true);
    QString installerPath() const { return tempDir + "/vtl_update_install"; }
    QString installerTarget() const { return tempDir + "/vtl_install"; }
    static QByteArray md5(const QByteArray& data);

    const QString dir;
    const QString tempDir;

    // The launcher's environment: the tree's folders.
    QProcessEnvironment environment() const;

private:
    int runLauncher(const QStringList& arguments, qint64* elapsedMs);

    const QString dataDir;
    bool launcherCopied = false;
    QList<std::shared_ptr<QProcess>> programs;
};
