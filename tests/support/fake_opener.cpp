/*
 * Writes a shell script named xdg-open into a fresh directory and puts that directory first on
 * PATH, so that opening an address runs the script. Script and test talk through two files there:
 * the script appends to addresses, which the test reads, and the test creates release, which the
 * waiting kinds poll for. The destructor has to release first, then wait for the running count to
 * reach zero, and only then uninstall the opener.
 */
#include "fake_opener.h"

#include "desktop_opener.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>

namespace {

// Waits for the release file, two minutes at the most, so that an opener a
// test forgot is gone by itself.
QString untilReleased(const QString& dir)
{
    // 2400 sleeps of 0.05 s make the two minutes. dir stands in single quotes, so its path must
    // not contain one.
    return QStringLiteral("i=0; while [ ! -e '") + dir
        + QStringLiteral("/release' ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i+1)); done\n");
}

QString script(FakeOpener::Kind kind, const QString& dir)
{
    // The address is written before the kind's own ending, so a run that fails or is killed still
    // leaves its line.
    QString text = QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '") + dir + QStringLiteral("/addresses'\n");
    switch (kind) {
    case FakeOpener::Kind::Fails:
        return text + QStringLiteral("exit 4\n");
    case FakeOpener::Kind::FailsLater:
        return text + untilReleased(dir) + QStringLiteral("exit 3\n");
    case FakeOpener::Kind::Crashes:
        return text + QStringLiteral("kill -KILL $$\n");
    case FakeOpener::Kind::Succeeds:
        return text + QStringLiteral("exit 0\n");
    case FakeOpener::Kind::Stays:
        return text + untilReleased(dir) + QStringLiteral("exit 4\n");
    }
    return text;
}

QString writtenOpener(FakeOpener::Kind kind)
{
    const QString dir = TestEnv::freshDir(QStringLiteral("opener"));
    QFile file(dir + QStringLiteral("/xdg-open"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(script(kind, dir).toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return dir;
}

} // namespace

// dir must stay declared before path, which is built from it. The old PATH is kept behind dir
// because the script still has to find sleep.
FakeOpener::FakeOpener(Kind kind)
    : dir(writtenOpener(kind))
    , path("PATH", dir + QLatin1Char(':') + QString::fromLocal8Bit(qgetenv("PATH")))
{
    DesktopOpener* opener = DesktopOpener::instance();
    opener->setWatch(kind == Kind::Stays ? std::chrono::milliseconds(200) : DesktopOpener::defaultWatch);
    opener->install();
}

FakeOpener::~FakeOpener()
{
    release();
    DesktopOpener* opener = DesktopOpener::instance();
    TestEnv::waitUntil([opener] { return opener->runningCount() == 0; });
    opener->uninstall();
    opener->setWatch(DesktopOpener::defaultWatch);
}

QStringList FakeOpener::addresses() const
{
    QFile file(dir + QStringLiteral("/addresses"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One line a run; an empty line is a run with an empty address.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Each run ends its line with a newline, so the split leaves one empty piece too many: "a\n"
    // gives "a" and "". An empty file gives just that piece, and so an empty list.
    lines.removeLast();
    return lines;
}

bool FakeOpener::waitForWatch()
{
    const DesktopOpener* opener = DesktopOpener::instance();
    return TestEnv::waitUntil([opener] { return opener->watchedCount() == 0; });
}

bool FakeOpener::waitForStart() const
{
    if (!TestEnv::waitUntil([this] { return !addresses().isEmpty(); }))
        return false;
    QCoreApplication::processEvents();
    return true;
}

void FakeOpener::release() const
{
    // Opening for writing creates the file, and its mere existence is the signal, so a second call
    // from the destructor does no harm.
    QFile(dir + QStringLiteral("/release")).open(QIODevice::WriteOnly);
}
