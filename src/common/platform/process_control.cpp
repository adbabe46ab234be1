#include "process_control.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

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

bool runsPath(const ProcessInfo& info, const QString& path)
{
    const QString wanted = QFileInfo(path).absoluteFilePath();
    if (info.exe == wanted || info.argv.value(0) == wanted)
        return true;
    // A script is run as "interpreter script args...".
    return info.argv.size() > 1 && info.argv.at(1) == wanted;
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

int ProcessControl::killByImageName(const QString& pattern)
{
    QString image = pattern;
    if (image.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        image.chop(4);
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(image));
    QList<ProcessInfo> victims;
    for (const ProcessInfo& info : ownProcesses()) {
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
