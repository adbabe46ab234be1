/*
 * Starts a built program as a child process, feeds it its input and collects its standard output
 * as timed lines until it ends or a limit is passed. The run function polls the process, and the
 * TransferRun it returns can then be searched by line prefix.
 */
#include "transfer_run.h"

#include "test_env.h"
#include "utils.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>

int TransferRun::count(const QString& prefix) const
{
    return linesStartingWith(prefix).size();
}

QStringList TransferRun::linesStartingWith(const QString& prefix) const
{
    QStringList found;
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            found << line;
    }
    return found;
}

namespace TransferProgram {

QString argument(const QJsonObject& settings)
{
    return Utils::argCyclicShiftEncode(QString::fromUtf8(QJsonDocument(settings).toJson(QJsonDocument::Compact)));
}

QMap<QString, QString> quickPauses()
{
    return { { "VTL_TRANSFER_RETRY_PAUSE_MS", "0" }, { "VTL_TRANSFER_RESULT_PAUSE_MS", "0" } };
}

TransferRun run(const QString& program, const QStringList& arguments, const QMap<QString, QString>& environment,
    int timeoutMs, const QByteArray& input, int quietLimitMs)
{
    TransferRun result;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Given variables replace inherited ones of the same name.
    for (auto it = environment.begin(); it != environment.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(TestEnv::binDir() + "/" + program, arguments);
    // A program that doesn't start gives the default result: not finished, exit code -1, no lines.
    if (!process.waitForStarted(10000))
        return result;
    process.write(input);
    // Closing the channel lets a child that reads standard input see its end.
    process.closeWriteChannel();
    QByteArray pending;
    // Takes complete lines only: from "ab\ncd" it records "ab" and keeps "cd" in pending for the
    // next read.
    const auto takeLines = [&] {
        pending += process.readAllStandardOutput();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            result.lines << QString::fromUtf8(pending.left(end));
            result.lineTimes << clock.elapsed();
            pending.remove(0, end + 1);
        }
    };
    // Counts from the start until the first line; a partial line doesn't reset it.
    const auto quietFor = [&] { return clock.elapsed() - (result.lineTimes.isEmpty() ? 0 : result.lineTimes.last()); };
    while (process.state() == QProcess::Running && clock.elapsed() < timeoutMs) {
        // The short wait lets both limits be checked about every 100 ms even when nothing is
        // printed.
        process.waitForReadyRead(100);
        takeLines();
        if (quietLimitMs > 0 && quietFor() > quietLimitMs) {
            result.fellQuiet = true;
            break;
        }
    }
    // A killed run keeps finished false and exitCode -1.
    if (process.state() == QProcess::Running) {
        process.kill();
        process.waitForFinished(5000);
    } else {
        result.finished = process.exitStatus() == QProcess::NormalExit;
        result.exitCode = process.exitCode();
    }
    // Picks up output that arrived after the last read in the loop.
    takeLines();
    // An unterminated last line is kept too, but without an entry in lineTimes.
    if (!pending.isEmpty())
        result.lines << QString::fromUtf8(pending);
    result.output = result.lines.join('\n').toUtf8();
    return result;
}

} // namespace TransferProgram
