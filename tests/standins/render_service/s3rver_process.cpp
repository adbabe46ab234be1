/*
 * Runs s3rver as a child process and learns its port from what it prints. start() returns once
 * that port is known, so port() and endpoint() are meaningful only after it has returned true;
 * until then the port is 0.
 */
#include "s3rver_process.h"

#include "test_env.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

S3rverProcess::~S3rverProcess()
{
    if (_process.state() != QProcess::NotRunning) {
        // Asks politely first and kills the server only if it is still running after three
        // seconds.
        _process.terminate();
        if (!_process.waitForFinished(3000)) {
            _process.kill();
            _process.waitForFinished(3000);
        }
    }
}

bool S3rverProcess::start(const QString& folder, const QStringList& buckets, QString& error)
{
    const QString program = TestEnv::sourceDir() + "/node_modules/.bin/s3rver";
    if (!QFileInfo(program).isExecutable()) {
        error = program + " is missing; scripts/setup-deps.sh installs it";
        return false;
    }
    // Port 0 lets the system choose a free one, which is why the output has to be read.
    QStringList arguments { "-p", "0", "-a", "127.0.0.1", "-d", folder, "--silent" };
    for (const QString& bucket : buckets)
        arguments << "--configure-bucket" << bucket;
    _process.setProcessChannelMode(QProcess::MergedChannels);
    _process.start(program, arguments);
    // The server names its port in its first words: "S3rver listening on 127.0.0.1:PORT".
    static const QRegularExpression listening(R"(listening on 127\.0\.0\.1:(\d+))");
    QByteArray output;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000 && _process.state() != QProcess::NotRunning) {
        _process.waitForReadyRead(200);
        // Output is collected across reads because the line may arrive in pieces. An early exit
        // ends the loop before the 30 seconds are up.
        output += _process.readAll();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            _port = match.captured(1).toInt();
            return true;
        }
    }
    error = "s3rver did not start: " + QString::fromUtf8(output);
    return false;
}
