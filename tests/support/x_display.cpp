/*
 * Runs Xvfb as a child for the object's lifetime and takes the display's name from the number it
 * prints.
 */
#include "x_display.h"

#include "test_env.h"

#include <QStandardPaths>

XDisplay::XDisplay()
{
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty())
        return;
    // The server names its display on standard output once it is ready.
    server.start(xvfb, { "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24" });
    if (!server.waitForStarted())
        return;
    // Also ends when the server exits, so a failed start does not cost the full 30 s.
    TestEnv::waitUntil(
        [this] { return server.canReadLine() || server.state() == QProcess::NotRunning; }, std::chrono::seconds(30));
    const QByteArray number = server.readLine().trimmed();
    // A line "99" gives ":99".
    if (!number.isEmpty())
        name = ":" + QString::fromLatin1(number);
}

XDisplay::~XDisplay()
{
    server.terminate();
    if (!server.waitForFinished(10000))
        server.kill();
    // Reaps the process after a kill.
    server.waitForFinished();
}
