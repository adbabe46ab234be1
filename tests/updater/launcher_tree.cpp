/*
 * Sets up a throwaway install on disk, runs the launcher in it as a child process and reads back
 * what the run left. The constructor makes the folders and the fake client; a test then lays in
 * packages or installers. Both run() and runElevated() go through runLauncher(), which reads
 * asPlainUser and fileSizeLimit afresh at each call. Results come from the disk alone: the
 * client's record, the logs and the installed files.
 */
#include "launcher_tree.h"

#include "test_env.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// "$*" joins the arguments with blanks and each start appends one line, so a start with "runas"
// and "restart" is recorded as "runas restart".
const QByteArray kFakeClient = R"(#!/bin/sh
# Stand-in for the tray client: records its arguments, or stays running.
if [ "$1" = stay ]; then
    while :; do sleep 0.1; done
fi
printf '%s\n' "$*" >> "$(dirname "$0")/client_calls.txt"
)";

const QString kClientCalls = QStringLiteral("client_calls.txt");

// A child that may give up every capability before it starts its program,
// and then may not gain any by the start: root then meets file modes as any
// user does. It may also be held to a largest file size; the signal such a
// write would raise is ignored (and stays ignored across exec), so the write
// fails instead.
class LauncherProcess : public QProcess
{
public:
    LauncherProcess(bool plainUser, qint64 fileSizeLimit)
        : plainUser(plainUser)
        , fileSizeLimit(fileSizeLimit)
    {
    }

protected:
    // Runs in the child between fork and exec, so the limits bind the launcher and what it starts,
    // but not the test itself.
    void setupChildProcess() override
    {
        if (fileSizeLimit > 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            // The hard limit drops along with the soft one, so an unprivileged launcher cannot
            // raise it again.
            const rlimit limit { rlim_t(fileSizeLimit), rlim_t(fileSizeLimit) };
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (plainUser) {
            ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
            __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
            // Version 3 splits each 64-bit capability set into two 32-bit halves, hence two
            // entries; all zero clears the effective, permitted and inheritable sets.
            __user_cap_data_struct none[2] = {};
            ::syscall(SYS_capset, &header, none);
        }
    }

private:
    const bool plainUser;
    const qint64 fileSizeLimit;
};

} // namespace

LauncherTree::LauncherTree()
    : dir(TestEnv::freshDir("install"))
    , tempDir(TestEnv::freshDir("temp folder"))
    , dataDir(TestEnv::freshDir("data"))
{
    // The fake client first, so that the built client is not linked in.
    writeScript(path("VantrelSystemTrayIcon"), kFakeClient);
    TestEnv::useAppDir(dir);
}

LauncherTree::~LauncherTree()
{
    // These programs may run without end, like a client started with "stay", so they are killed
    // before the wait.
    for (const auto& program : programs) {
        program->kill();
        program->waitForFinished(5000);
    }
}

QString LauncherTree::path(const QString& relative) const
{
    return dir + "/" + relative;
}

void LauncherTree::write(const QString& relative, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    QFile file(path(relative));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
}

void LauncherTree::writeScript(const QString& absolutePath, const QByteArray& script, bool executable)
{
    QFile file(absolutePath);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(script);
    // Replaces whatever mode the umask left: 0700 for a program, 0600 otherwise, with nothing for
    // group or others.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | (executable ? QFileDevice::ExeOwner : QFileDevice::Permissions()));
}

// A missing file reads as empty bytes, just like an empty one; exists() tells the two apart.
QByteArray LauncherTree::read(const QString& relative) const
{
    QFile file(path(relative));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

bool LauncherTree::exists(const QString& relative) const
{
    return QFileInfo::exists(path(relative));
}

void LauncherTree::installLauncherCopy()
{
    // QFile::copy() does not overwrite, so the copy would fail while the old entry stands.
    QFile::remove(path("Vantrel"));
    QFile::copy(TestEnv::binDir() + "/Vantrel", path("Vantrel"));
    launcherCopied = true;
}

QProcessEnvironment LauncherTree::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The inherited environment may already hold VTL_APP_DIR, so it has to be taken out, not
    // merely left unset.
    if (launcherCopied)
        env.remove("VTL_APP_DIR");
    else
        env.insert("VTL_APP_DIR", dir);
    env.insert("TMPDIR", tempDir);
    env.insert("VTL_DATA_DIR", dataDir);
    return env;
}

int LauncherTree::runLauncher(const QStringList& arguments, qint64* elapsedMs)
{
    std::unique_ptr<QProcess> child(new LauncherProcess(asPlainUser, fileSizeLimit));
    QProcess& launcher = *child;
    launcher.setProcessEnvironment(environment());
    launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    launcher.start(path("Vantrel"), arguments);
    const bool ended = launcher.waitForFinished(30000);
    if (elapsedMs)
        *elapsedMs = timer.elapsed();
    // A crash, a failed start and a run beyond 30 seconds all give -1. A child still running then
    // is killed when its QProcess is destroyed.
    return ended && launcher.exitStatus() == QProcess::NormalExit ? launcher.exitCode() : -1;
}

int LauncherTree::run(const QStringList& arguments, qint64* elapsedMs)
{
    return runLauncher(arguments, elapsedMs);
}

// Builds the list the first copy would hand over: { "restart" } becomes "runas", the launcher's
// path, "restart".
int LauncherTree::runElevated(const QStringList& arguments, qint64* elapsedMs)
{
    return runLauncher(QStringList { "runas", path("Vantrel") } + arguments, elapsedMs);
}

QProcess& LauncherTree::startProgram(const QString& program, const QStringList& arguments)
{
    auto process = std::make_shared<QProcess>();
    process->start(program, arguments);
    process->waitForStarted(5000);
    // The shared pointer keeps the process at one address while the list grows, so the returned
    // reference holds until the tree is destroyed.
    programs << process;
    return *process;
}

QStringList LauncherTree::clientCalls() const
{
    return QString::fromUtf8(read(kClientCalls)).split('\n', Qt::SkipEmptyParts);
}

bool LauncherTree::waitForClientCall(int timeoutMs) const
{
    // No event handling here: the tests' QProcess objects must not see their
    // processes end before the tests wait for them.
    QDeadlineTimer deadline(timeoutMs);
    // The record is read before the deadline is checked, so even a timeout of 0 looks once.
    while (clientCalls().isEmpty()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

QStringList LauncherTree::logFiles() const
{
    // Sorting by name gives log() a fixed order in which to join the files.
    return QDir(path("log")).entryList({ "UPDATER_I_*.LOG" }, QDir::Files, QDir::Name);
}

QString LauncherTree::log() const
{
    QString text;
    for (const QString& name : logFiles())
        text += QString::fromUtf8(read("log/" + name));
    return text;
}

// Only files are walked, so an empty folder left behind does not show here; that takes exists().
std::map<std::string, std::string> LauncherTree::installedFiles() const
{
    std::map<std::string, std::string> files;
    const QDir root(dir);
    // Hidden brings in dot files, and System brings in links whose target does not exist.
    QDirIterator it(
        dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString relative = root.relativeFilePath(it.filePath());
        if (relative.startsWith("log/") || relative.startsWith("update/") || relative == kClientCalls)
            continue;
        const QFileInfo info = it.fileInfo();
        const QByteArray content = read(relative);
        // The link case comes first because read() follows links and would show the target's
        // bytes. Content of 64 bytes is still kept as it is; from 65 bytes on its MD5 stands for
        // it.
        const QByteArray shown = info.isSymLink() ? "-> " + info.symLinkTarget().toUtf8()
            : content.size() <= 64                ? content
                                                  : "md5 " + md5(content);
        files[relative.toStdString()] = shown.toStdString();
    }
    return files;
}

void LauncherTree::putPackage(const QByteArray& package, const QByteArray& checkText)
{
    write("update/pkg", package);
    write("update/dat", checkText);
}

void LauncherTree::putInstaller(const QByteArray& script, const QByteArray& checkText, bool executable)
{
    writeScript(installerPath(), script, executable);
    writeScript(installerPath() + ".dat", checkText, false);
}

QByteArray LauncherTree::md5(const QByteArray& data)
{
    // toHex() gives 32 lower-case digits and no line break, the exact form a matching check file
    // needs.
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}
