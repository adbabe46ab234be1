/*
 * Gives a test process a directory tree of its own and the helpers that work in it. initSandbox
 * comes first: it makes the root, stores it in sandboxPath and points the environment at folders
 * below it, and freshDir builds on that path. The useAppDir pair fills a program folder with links
 * and then names it in VTL_APP_DIR. The helpers for other users depend on the effective uid, and
 * waitUntil lets a test wait while its thread's events are still handled.
 */
#include "test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

namespace {
QString& sandboxPath()
{
    static QString path;
    return path;
}
} // namespace

namespace TestEnv {

QString sandbox()
{
    return sandboxPath();
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout.count());
    while (!done()) {
        // Checked only after done has failed, so a condition that already holds succeeds even with
        // a time-out of 0.
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A wait inside the delivery of a posted call (a zero-delay single
        // shot, a queued call) would not be handed what was posted before
        // that delivery began: the event loop counts those as seen until
        // the delivery returns. A busy machine posts an answer that early.
        QCoreApplication::sendPostedEvents();
        QThread::msleep(5);
    }
    return true;
}

QList<int> processesWith(const QByteArray& entry)
{
    QList<int> found;
    for (const QString& name : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        // environ holds entries separated by NUL and they are compared whole: A=1 does not match
        // A=10. Folders whose name is no number, such as sys, leave ok false.
        QFile environment("/proc/" + name + "/environ");
        // A zombie has no environment left: it is no longer running.
        if (ok && pid != int(::getpid()) && environment.open(QIODevice::ReadOnly)
            && environment.readAll().split('\0').contains(entry))
            found << pid;
    }
    return found;
}

QString freshDir(const QString& name)
{
    static std::atomic<int> counter { 0 };
    const QString dir = sandbox() + "/" + name + "_" + QString::number(++counter);
    QDir().mkpath(dir);
    return dir;
}

QStringList asUser(uid_t uid)
{
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (geteuid() != 0 || setpriv.isEmpty())
        return {};
    const QString id = QString::number(uid);
    return { setpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups", "--" };
}

bool otherUserReady()
{
    if (asUser().isEmpty())
        return false;
    const QString root = sandbox();
    // mkdtemp made the root with mode 0700. Adding the execute bit, 0701, lets another user pass
    // through to a known path but not list the root.
    return QFile::setPermissions(root, QFileInfo(root).permissions() | QFile::ExeOther);
}

bool squatTempDir(QString& shared, QString& squatted)
{
    shared = freshDir("shared_tmp");
    squatted = shared + QString("/vantrel-%1").arg(geteuid());
    // chmod sets the mode in full, whatever the umask. Giving the folder to another user needs
    // root, so an ordinary user gets false, with both paths set all the same.
    return ::chmod(QFile::encodeName(shared).constData(), 01777) == 0
        && ::mkdir(QFile::encodeName(squatted).constData(), 0777) == 0
        && ::chown(QFile::encodeName(squatted).constData(), 65534, 65534) == 0;
}

void useAppDirOfAnOrdinaryUser(const QString& dir)
{
    const QString archiver = dir + "/7z/vtl_7z";
    const QString real = QFileInfo(binDir() + "/7z/vtl_7z").symLinkTarget();
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    QDir().mkpath(dir + "/7z");
    // An existing link must go first: opening it for writing would overwrite the program it points
    // to.
    QFile::remove(archiver);
    QFile wrapper(archiver);
    if (geteuid() == 0 && !setpriv.isEmpty() && wrapper.open(QIODevice::WriteOnly)) {
        // With fowner out of the bounding set, even root loses it at the exec, so the archiver
        // cannot change the mode of files it does not own.
        wrapper.write("#!/bin/sh\nexec " + QFile::encodeName(setpriv) + " --bounding-set -fowner -- "
            + QFile::encodeName(real) + " \"$@\"\n");
        wrapper.close();
        wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Comes after the wrapper, since useAppDir links the real archiver only where none exists yet.
    useAppDir(dir);
}

void useAppDir(const QString& dir)
{
    QDir().mkpath(dir + "/7z");
    const QStringList programs { "vtl_uploader", "vtl_downloader", "vtl_picture_decoder", "Vantrel",
        "VantrelSystemTrayIcon" };
    for (const QString& program : programs) {
        const QString source = binDir() + "/" + program;
        if (QFileInfo::exists(source) && !QFileInfo::exists(dir + "/" + program))
            QFile::link(source, dir + "/" + program);
    }
    if (!QFileInfo::exists(dir + "/7z/vtl_7z"))
        QFile::link(QFileInfo(binDir() + "/7z/vtl_7z").symLinkTarget(), dir + "/7z/vtl_7z");
    setEnv("VTL_APP_DIR", dir);
}

void initSandbox()
{
    const QByteArray base = qgetenv("TMPDIR").isEmpty() ? QByteArray("/tmp") : qgetenv("TMPDIR");
    QByteArray templ = base + "/vtl-test-XXXXXX";
    // mkdtemp replaces the Xs inside templ, so made points into that buffer.
    char* made = mkdtemp(templ.data());
    if (!made)
        std::abort();
    sandboxPath() = QString::fromLocal8Bit(made);
    const QString root = sandboxPath();
    QDir().mkpath(root + "/home");
    QDir().mkpath(root + "/data");
    QDir().mkpath(root + "/app");
    QDir().mkpath(root + "/tmp");
    setEnv("HOME", root + "/home");
    setEnv("XDG_DATA_HOME", root + "/home/.local/share");
    setEnv("XDG_CONFIG_HOME", root + "/home/.config");
    setEnv("XDG_CACHE_HOME", root + "/home/.cache");
    setEnv("XDG_RUNTIME_DIR", root + "/tmp");
    setEnv("VTL_DATA_DIR", root + "/data");
    setEnv("VTL_APP_DIR", root + "/app");
    // The client's picture decoder, which every decode runs.
    QFile::link(binDir() + "/vtl_picture_decoder", root + "/app/vtl_picture_decoder");
    setEnv("VTL_SERVICE_CONFIG", root + "/data/service.ini");
    setEnv("TMPDIR", root + "/tmp");
}

} // namespace TestEnv
