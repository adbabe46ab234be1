#include "process_control.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <glog/logging.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ProcessInfo
{
    pid_t pid = 0;
    QString comm;
    QString exe;
    QStringList argv;
};

QList<ProcessInfo> ownProcesses()
{
    QList<ProcessInfo> result;
    const uid_t uid = getuid();
    const pid_t self = getpid();
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const pid_t pid = entry.toInt(&ok);
        if (!ok || pid == self)
            continue;
        const QByteArray procDir = QByteArray("/proc/") + entry.toLatin1();
        struct stat st;
        if (stat(procDir.constData(), &st) != 0 || st.st_uid != uid)
            continue;
        ProcessInfo info;
        info.pid = pid;
        QFile comm(QString::fromLatin1(procDir + "/comm"));
        if (comm.open(QIODevice::ReadOnly))
            info.comm = QString::fromLocal8Bit(comm.readAll()).trimmed();
        info.exe = QFileInfo(QString::fromLatin1(procDir + "/exe")).symLinkTarget();
        QFile cmdline(QString::fromLatin1(procDir + "/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> args = cmdline.readAll().split('\0');
            for (const QByteArray& arg : args) {
                if (!arg.isEmpty())
                    info.argv << QString::fromLocal8Bit(arg);
            }
        }
        if (info.argv.isEmpty())
            continue; // kernel threads and zombies
        result << info;
    }
    return result;
}

QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// The interpreter a script names in its first line ("#!/bin/sh -e").
QString interpreterOf(const QString& script)
{
    QFile file(script);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray line = file.readLine(4096);
    if (!line.startsWith("#!"))
        return QString();
    return QString::fromLocal8Bit(line.mid(2).trimmed()).section(QLatin1Char(' '), 0, 0);
}

// The paths a process was started from: its executable; the link it was
// started through (the archiver is a link to the system's 7-Zip), when that
// link does lead to the executable; and the script that its interpreter
// runs, when the script does name that interpreter. An argument that merely
// names a program ("less <app>/program") is none of them.
QStringList startedFrom(const ProcessInfo& info)
{
    QStringList paths { info.exe };
    const QString first = info.argv.value(0);
    if (QFileInfo(first).isAbsolute() && canonical(first) == info.exe)
        paths << QDir::cleanPath(first);
    const QString script = info.argv.value(1);
    if (QFileInfo(script).isAbsolute() && QFileInfo(script).isFile() && canonical(interpreterOf(script)) == info.exe)
        paths << QDir::cleanPath(script);
    return paths;
}

bool runsPath(const ProcessInfo& info, const QString& path)
{
    return startedFrom(info).contains(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

// insides: the folder's path as named and as resolved, each with a trailing "/".
bool runsFrom(const ProcessInfo& info, const QStringList& insides)
{
    for (const QString& path : startedFrom(info)) {
        for (const QString& inside : insides) {
            if (path.startsWith(inside))
                return true;
        }
    }
    return false;
}

int endAll(const QList<ProcessInfo>& victims)
{
    int ended = 0;
    for (const ProcessInfo& info : victims) {
        if (::kill(info.pid, SIGKILL) == 0)
            ++ended;
    }
    return ended;
}

} // namespace

int ProcessControl::killByImageName(const QString& pattern, const QString& folder)
{
    // Every path lies under "/": a folder that cannot be resolved, or the
    // root itself, would take every program of the user with that name. A
    // path that does not resolve has an empty real path, which is no folder.
    const QString resolved = canonical(folder);
    const QString named = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (folder.isEmpty() || !QFileInfo(resolved).isDir() || resolved == QLatin1String("/")
        || named == QLatin1String("/")) {
        LOG(WARNING) << "安装目录无法确定, 不结束任何程序: " << folder.toStdString();
        return 0;
    }
    const QStringList insides { named + QLatin1Char('/'), resolved + QLatin1Char('/') };
    QString image = pattern;
    if (image.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        image.chop(4);
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(image));
    QList<ProcessInfo> victims;
    for (const ProcessInfo& info : ownProcesses()) {
        if (!runsFrom(info, insides))
            continue;
        const QStringList names{info.comm, QFileInfo(info.exe).fileName(), QFileInfo(info.argv.value(0)).fileName()};
        for (const QString& name : names) {
            if (!name.isEmpty() && re.match(name).hasMatch()) {
                victims << info;
                break;
            }
        }
    }
    return endAll(victims);
}

int ProcessControl::killByExecutable(const QString& absolutePath)
{
    QList<ProcessInfo> victims;
    for (const ProcessInfo& info : ownProcesses()) {
        if (runsPath(info, absolutePath))
            victims << info;
    }
    return endAll(victims);
}

bool ProcessControl::isExecutableRunning(const QString& absolutePath)
{
    for (const ProcessInfo& info : ownProcesses()) {
        if (runsPath(info, absolutePath))
            return true;
    }
    return false;
}

bool ProcessControl::startElevated(const QString& program, const QStringList& arguments)
{
    return QProcess::startDetached(program, arguments);
}
