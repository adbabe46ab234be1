/*
 * Builds shell scripts that stand in for child programs, reads back what they recorded, and offers
 * a joined thread and a process check for the tests around them. A script is placed in a fresh
 * application folder, the tested code starts it from there, and the files it leaves beside itself
 * are then read through that folder's path.
 */
#include "runner_fakes.h"

#include "arg_codec.h"

#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <thread>

namespace RunnerFakes {

QString appDirWithScript(const QString& program, const QByteArray& body)
{
    const QString dir = TestEnv::freshDir("app");
    const QString path = dir + "/" + program;
    QDir().mkpath(QFileInfo(path).path());
    QFile script(path);
    if (script.open(QIODevice::WriteOnly)) {
        script.write("#!/bin/sh\n" + body + "\n");
        // Closed before use, because Linux refuses to execute a file that is still open for
        // writing.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Comes after the script is written, so that its name is already taken when the real programs
    // are linked in.
    TestEnv::useAppDir(dir);
    return dir;
}

// cat returns only at the end of the input, so success is printed once the caller has closed its
// side.
const QByteArray kArgumentRecorder = "printf '%s' \"$1\" > \"$(dirname \"$0\")/argument\"\n"
                                     "printf '%s' \"$#\" > \"$(dirname \"$0\")/count\"\n"
                                     "cat > \"$(dirname \"$0\")/input\"\n"
                                     "printf 'RESULT SUCCESS NIL\\n'";

std::string recordedArgument(const QString& dir)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        readFile(dir + "/input").trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || readFile(dir + "/count") != "1" || readFile(dir + "/argument") != "-")
        return {};
    return ArgCodec::unscramble(decoded.decoded.toStdString());
}

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

Background::Background(std::function<void()> job)
    : thread(QThread::create(std::move(job)))
{
    thread->start();
}

Background::~Background()
{
    // Deleting a QThread that still runs aborts the program, so this waits without a limit.
    thread->wait();
    delete thread;
}

bool Background::wait(std::chrono::milliseconds timeout)
{
    return thread->wait(static_cast<unsigned long>(timeout.count()));
}

bool processAlive(qint64 pid)
{
    QFile status(QString("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // "pid (comm) state ...": a zombie has ended already.
    const QByteArray stat = status.readAll();
    // The name may itself contain a parenthesis, so the last one counts: in "7 (a)b) Z" it is at 6
    // and the state at 8.
    const int afterName = stat.lastIndexOf(')');
    return afterName > 0 && stat.mid(afterName + 2, 1) != "Z";
}

QByteArray printing(const QList<QByteArray>& writes)
{
    QByteArray script;
    for (QByteArray text : writes) {
        // A single quote cannot stand inside a single-quoted shell word: it's becomes it'\''s,
        // which closes, adds a quote and reopens.
        text.replace("'", "'\\''");
        script += "printf '%s' '" + text + "'\nsleep 0.1\n";
    }
    return script;
}

} // namespace RunnerFakes
