#include "client_process_fixture.h"

#include "test_env.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>

#include <unistd.h>

ClientProcess::ClientProcess(const SessionWorld& world, const QString& name)
    : dataRoot(TestEnv::freshDir(name))
{
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VTL_DATA_DIR", dataRoot);
    environment.insert("XDG_CACHE_HOME", dataRoot + "/cache");
    QProcess seed;
    seed.setProcessEnvironment(environment);
    seed.start(TestEnv::binDir() + "/remember_login",
        { "--phone", world.account().phone, "--password", world.account().password, "--save-dir",
            dataRoot + "/results" });
    EXPECT_TRUE(seed.waitForFinished(TestEnv::kProgramDeadlineMs));
    EXPECT_EQ(seed.exitCode(), 0);
}

void ClientProcess::start(const QStringList& arguments)
{
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString client = TestEnv::binDir() + "/VantrelSystemTrayIcon";
    if (launcher.isEmpty())
        process.start(client, arguments);
    else
        process.start(launcher.first(), launcher.mid(1) + QStringList { client } + arguments);
    ASSERT_TRUE(process.waitForStarted());
}

int ClientProcess::run(const QString& program, const QStringList& arguments, QByteArray* output)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(TestEnv::binDir() + "/" + program, arguments);
    EXPECT_TRUE(child.waitForFinished(TestEnv::kProgramDeadlineMs));
    if (output)
        *output = child.readAllStandardOutput();
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -99;
}

QString ClientProcess::readLog()
{
    return QString::fromUtf8(process.readAll());
}

std::string ClientProcess::ending(const QString& log) const
{
    QString state;
    if (process.state() != QProcess::NotRunning) {
        state = QStringLiteral("the client is running");
    } else if (process.error() == QProcess::FailedToStart) {
        state = QStringLiteral("the client did not start: ") + process.errorString();
    } else if (process.exitStatus() == QProcess::CrashExit) {
        const char* name = ::sigabbrev_np(process.exitCode());
        state = QStringLiteral("the client was ended by ")
            + (name ? QStringLiteral("SIG") + QLatin1String(name)
                    : QStringLiteral("signal %1").arg(process.exitCode()));
    } else {
        state = QStringLiteral("the client exited with code %1").arg(process.exitCode());
    }
    QStringList lines = log.trimmed().split('\n');
    lines = lines.mid(qMax(0, lines.size() - 30));
    return (state + QStringLiteral("; the last lines of its log:\n") + lines.join('\n')).toStdString();
}

bool ClientProcess::listening()
{
    return QFile::exists(dataRoot + "/plugin") && loginAnswer().contains("is_login");
}

QJsonObject ClientProcess::loginAnswer()
{
    QByteArray output;
    run("max_plugin_standin", { "--timeout", "2000", "login" }, &output);
    return QJsonDocument::fromJson(output).object();
}

double ClientProcess::cpuTicks(int first, int last) const
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process.processId()));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // After the name in parentheses: state, then utime, stime, cutime and
    // cstime are the 12th to the 15th fields.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    qint64 ticks = 0;
    for (int i = first; i <= last; ++i)
        ticks += fields.value(i).toLongLong();
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

qint64 ClientProcess::peakKb() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

int clientKillLoops(int byDefault)
{
    const int asked = qEnvironmentVariableIntValue("VTL_CLIENT_KILL_LOOPS");
    return asked > 0 ? asked : byDefault;
}

QByteArray programOf(int pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

bool killLeavesNothing(ClientProcess& client)
{
    ::kill(pid_t(client.process.processId()), SIGKILL);
    EXPECT_TRUE(client.process.waitForFinished(-1));
    client.process.readAll();
    QList<int> left;
    EXPECT_TRUE(TestEnv::waitUntil(
        [&] { return (left = TestEnv::processesWith("VTL_DATA_DIR=" + client.dataRoot.toLocal8Bit())).isEmpty(); }))
        << left.size() << " left, the first " << left.value(0) << " (" << programOf(left.value(0)).constData() << ")";
    for (int pid : left)
        ::kill(pid, SIGKILL);
    return left.isEmpty();
}

void changeAccount(SessionWorld& world, QJsonObject change)
{
    change.insert("userId", world.account().userId);
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(world.service().addresses().webBase() + "/__account"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    std::unique_ptr<QNetworkReply> reply(network.post(request, QJsonDocument(change).toJson()));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
}

QString writtenFolder(const QString& name, const std::vector<Picture>& pictures)
{
    const QString dir = TestEnv::freshDir(name);
    QDir().mkpath(dir + "/files");
    for (const Picture& picture : pictures) {
        QFile file(dir + "/files/" + picture.name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(picture.bytes);
    }
    return dir;
}

QString served(SessionWorld& world, const QString& picture)
{
    return world.service().addresses().webBase() + "/files/" + picture;
}

SessionWorld::Tune withAdverts(const QStringList& adverts, const QString& folder)
{
    return [folder, adverts](render_standin::StandinConfig& config) {
        config.filesDir = folder;
        QJsonArray list;
        for (const QString& advert : adverts)
            list.append(QJsonObject { { "imgUrl", "/files/" + advert }, { "goUrl", "" } });
        config.adverts = list;
    };
}
