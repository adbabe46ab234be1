#include "plugin_manager.h"

#include "channel_fault.h"
#include "log_capture.h"
#include "plugin_frame.h"
#include "plugin_publisher.h"
#include "refusal_log.h"
#include "settings.h"
#include "test_env.h"
#include "time_wait_sockets.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kTimeoutMs = 400;
// A wait for what must come: it only catches what never does, and leaves a
// busy machine its time over what does.
constexpr int kDeadlineMs = 60000;

struct FakeAccount
{
    int userId = -1;
    float balance = 0;
    qint64 level = 0;
    bool arrears = false;
    int arrearsCalls = 0;
    int cores = 0;
    int tasks = 0;
};
FakeAccount account;

// A peer on the raw socket, driven from the test's event loop (the listener
// shares that thread).
class RawPeer
{
public:
    explicit RawPeer(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { closed = true; });
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        (void)QTest::qWaitFor([this] { return socket.state() != QAbstractSocket::ConnectingState; }, kDeadlineMs);
        EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
    }

    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    bool waitClosed(int ms = kDeadlineMs)
    {
        return QTest::qWaitFor([this] { return closed; }, ms);
    }
    bool waitReceived(int size, int ms = kDeadlineMs)
    {
        return QTest::qWaitFor([&] { return received.size() >= size; }, ms);
    }

    QTcpSocket socket;
    QByteArray received;
    bool closed = false;
};

// A peer that sends a header and then pushes bytes as fast as the listener
// takes them, keeping little of them in its own buffers.
class PushingPeer : public RawPeer
{
public:
    PushingPeer(quint16 port, const QByteArray& header, qint64 total)
        : RawPeer(port)
        , left(total)
    {
        QObject::connect(&socket, &QTcpSocket::bytesWritten, &socket, [this] { push(); });
        socket.write(header);
        push();
    }

private:
    void push()
    {
        static const QByteArray chunk(64 * 1024, ' ');
        while (left > 0 && socket.state() == QAbstractSocket::ConnectedState && socket.bytesToWrite() < chunk.size()) {
            const qint64 size = qMin<qint64>(left, chunk.size());
            socket.write(chunk.constData(), size);
            left -= size;
        }
    }

    qint64 left;
};

// The peak of this process's resident memory; reset where the kernel lets
// us, so that a test measures its own peak.
void resetPeakMemory()
{
    QFile clearRefs("/proc/self/clear_refs");
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

qint64 peakMemoryKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// Every peer of a flood closed by the listener, within one deadline for all.
template <typename Peer>
bool allClosed(const std::vector<std::unique_ptr<Peer>>& flood, int ms)
{
    return QTest::qWaitFor(
        [&] { return std::all_of(flood.begin(), flood.end(), [](const auto& peer) { return peer->closed; }); }, ms);
}

QByteArray framed(const QByteArray& payload)
{
    return QByteArray::number(payload.size()).rightJustified(10, '0') + payload;
}

QByteArray indented(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

void writeFile(const QString& path, const QByteArray& bytes = "scene")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

PluginConnection::Timeouts shortTimeouts()
{
    const std::chrono::milliseconds timeout(kTimeoutMs);
    return { timeout, timeout, timeout };
}

// Other times for the connections of one test.
class TimeoutsForTest
{
public:
    explicit TimeoutsForTest(const PluginConnection::Timeouts& timeouts)
    {
        PluginManager::instance()->setTimeouts(timeouts);
    }
    ~TimeoutsForTest() { PluginManager::instance()->setTimeouts(shortTimeouts()); }
};

// CPU time this thread has used, where the listener runs.
std::chrono::milliseconds threadCpuTime()
{
    timespec time {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return std::chrono::milliseconds(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000);
}

struct ProgramRun
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The program's whole run, however long a busy machine makes it.
ProgramRun runProgram(QStringList command)
{
    QProcess process;
    const QString program = command.takeFirst();
    process.start(program, command);
    ProgramRun result;
    result.finished
        = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, TestEnv::kProgramDeadlineMs);
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// A shell loop of count connects to port, each closed at once. A connect
// that the listener refuses before it returns (a busy machine) is reset
// there: it reached the listener all the same. Anything else ends the loop.
QStringList connectLoop(int count, int port)
{
    return { "bash", "-c",
        QString("for ((i = 0; i < %1; i++)); do\n"
                "  err=$( { exec 3<>/dev/tcp/127.0.0.1/%2; } 2>&1 )\n"
                "  case $err in ''|*'reset by peer'*) ;; *) echo \"$err\" >&2; exit 1 ;; esac\n"
                "done")
            .arg(count)
            .arg(port) };
}

QString refusalLine(int otherUser, int unknownOwner)
{
    return QString("W 拒绝插件连接 (自上一条起): 其他用户的 %1 个, 无法确认用户的 %2 个").arg(otherUser).arg(unknownOwner);
}

// The refusals of earlier cases logged and done with, and the interval long:
// the next refusal is logged at once, and nothing after it until the case
// shortens the interval.
void quietRefusalLog()
{
    PluginManager::instance()->setRefusalLogInterval(std::chrono::milliseconds(0));
    // A zero interval ends at the next pass of events: one writes what is
    // counted, the next finds nothing more.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    PluginManager::instance()->setRefusalLogInterval(std::chrono::minutes(10));
}

int listeningSockets()
{
    return PluginManager::instance()->findChildren<QTcpSocket*>().size();
}

class PluginListenerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        PluginManager::setAccountSource(
            { [] { return account.userId; }, [] { return account.balance; }, [] { return account.level; },
                [](int cores, int tasks) {
                    ++account.arrearsCalls;
                    account.cores = cores;
                    account.tasks = tasks;
                    return account.arrears;
                } });
        PluginManager::instance()->setTimeouts(shortTimeouts());
        PluginManager::instance()->startPluginListener();
    }

    void SetUp() override
    {
        account = FakeAccount();
        Settings::instance()->setMax3DFactoryClosed(false);
        port = PluginManager::instance()->serverPort();
        ASSERT_NE(port, 0);
    }

    void TearDown() override
    {
        // Every finished connection gives its socket back.
        EXPECT_TRUE(QTest::qWaitFor([] { return listeningSockets() == 0; }, kDeadlineMs)) << listeningSockets();
    }

    // One request on a connection of its own; the whole reply once the
    // listener closes.
    QByteArray ask(const QByteArray& frame)
    {
        RawPeer peer(port);
        peer.send(frame);
        EXPECT_TRUE(peer.waitClosed()) << frame.toStdString();
        return peer.received;
    }

    quint16 port = 0;
};

} // namespace

TEST_F(PluginListenerTest, Command1AnswersTheLoginState)
{
    const QByteArray loggedOut = framed("{\n    \"is_login\": false,\n    \"ok\": true,\n    \"user_id\": -1\n}\n");
    const QByteArray loggedIn = framed("{\n    \"is_login\": true,\n    \"ok\": true,\n    \"user_id\": 4217\n}\n");
    for (const char* request : { "{\"cmd\": 1}", "{\"cmd\": \"1\"}", "{\"cmd\": 1.4}", "{\"cmd\": 0.6, \"x\": [1]}" }) {
        account.userId = -1;
        ASSERT_EQ(ask(framed(request)), loggedOut) << request;
        account.userId = 4217;
        ASSERT_EQ(ask(framed(request)), loggedIn) << request;
    }
}

TEST_F(PluginListenerTest, Command3AppliesTheToolboxRulesInOrder)
{
    const QString login = "请先登录Vantrel客户端";
    const QString balance = "余额不足50且不是黄金会员, 无法开启工具箱";
    const QString closed = "请先在Vantrel客户端上启用工具箱";
    const struct
    {
        int userId;
        float balance;
        qint64 level;
        bool toolboxClosed;
        bool show;
        QString reason;
    } cases[] = {
        { -1, 1000.0f, 5, false, false, login },
        { 7, 49.9f, 1, false, false, balance },
        { 7, 49.9f, 2, false, true, "" },
        { 7, 50.0f, 0, false, true, "" },
        { 7, 49.9f, 2, true, false, closed },
        { -1, 0.0f, 0, true, false, login },
        { 7, 0.0f, 0, true, false, balance },
    };
    for (const auto& c : cases) {
        account.userId = c.userId;
        account.balance = c.balance;
        account.level = c.level;
        Settings::instance()->setMax3DFactoryClosed(c.toolboxClosed);
        ASSERT_EQ(ask(framed("{\"cmd\": 3}")),
            framed(indented({ { "ok", true }, { "reason", c.reason }, { "show", c.show } })))
            << c.userId << " " << c.balance << " " << c.level << " " << c.toolboxClosed;
    }
}

TEST_F(PluginListenerTest, Command4AnswersTheArrearsRisk)
{
    const QByteArray request = framed("{\"cmd\": 4, \"cup_core_number\": 48, \"task_number\": \"2\"}");
    account.arrears = true;
    EXPECT_EQ(ask(request), framed("{\n    \"code\": 1,\n    \"ok\": true\n}\n"));
    EXPECT_EQ(account.arrearsCalls, 0) << "nobody logged in: the estimate is not consulted";

    account.userId = 9;
    EXPECT_EQ(ask(request), framed("{\n    \"code\": 2,\n    \"ok\": true\n}\n"));
    EXPECT_EQ(account.cores, 48);
    EXPECT_EQ(account.tasks, 2);
    account.arrears = false;
    EXPECT_EQ(ask(request), framed("{\n    \"code\": 0,\n    \"ok\": true\n}\n"));
    EXPECT_EQ(ask(framed("{\"cmd\": 4}")), framed("{\n    \"code\": 0,\n    \"ok\": true\n}\n"));
    EXPECT_EQ(account.cores, 0);
}

TEST_F(PluginListenerTest, Command100ActivatesTheWindowAndAnswersAFramedOk)
{
    QSignalSpy activations(PluginManager::instance(), &PluginManager::sglActivateWindow);
    EXPECT_EQ(ask(framed("{\"cmd\": 100}")), QByteArray("0000000002ok"));
    EXPECT_EQ(activations.count(), 1);
}

TEST_F(PluginListenerTest, UnknownOrMissingCommandsGetABareBadRequest)
{
    QSignalSpy tasks(PluginManager::instance(), &PluginManager::sglNewTask);
    for (const char* request : { "{\"cmd\": 7}", "{}", "[1, 2]", "{\"cmd\": \"two\"}", "{\"cmd\": true}",
             "{\"cmd\": 0}", "{\"cmd\": 1e300}", "{\"command\": 1}" })
        ASSERT_EQ(ask(framed(request)), QByteArray("Bad Request")) << request;
    EXPECT_EQ(tasks.count(), 0);
}

TEST_F(PluginListenerTest, Command2EmitsTheDecodedSceneAndLeavesTheConnectionOpen)
{
    QSignalSpy tasks(PluginManager::instance(), &PluginManager::sglNewTask);
    const QString scene = TestEnv::freshDir("vantrel_scene 1");
    writeFile(scene + "/客厅 v2.max");
    const QString config = "{\"Cameras\": [\"Cam01\", \"相机2\"]}";
    const QByteArray request = "{\"cmd\": 2, \"max_name\": \"" + QString("客厅 v2.max").toUtf8().toBase64()
        + "\", \"temp_dir\": \"" +
        // Characters outside the alphabet are skipped; a zero byte ends the text.
        (scene.toUtf8() + QByteArray("\0tail", 5)).toBase64().insert(4, "\\n!") + "\", \"renderer_config\": \""
        + config.toUtf8().toBase64() + "\"}";
    RawPeer peer(port);
    peer.send(framed(request));
    const QByteArray reply = framed("{\n    \"ok\": true\n}\n");
    ASSERT_TRUE(peer.waitReceived(reply.size()));
    EXPECT_EQ(peer.received, reply);
    ASSERT_EQ(tasks.count(), 1);
    EXPECT_EQ(tasks.at(0).at(0).toString(), "客厅 v2.max");
    EXPECT_EQ(tasks.at(0).at(1).toString(), scene);
    EXPECT_EQ(tasks.at(0).at(2).toString(), config);

    // Still open; what follows on it is not a request.
    peer.send(framed("{\"cmd\": 100}"));
    EXPECT_FALSE(peer.waitClosed(kTimeoutMs / 4));
    EXPECT_EQ(peer.received, reply);
    // A plug-in that never closes is cut off after the time-out.
    EXPECT_TRUE(peer.waitClosed());

}

// Any local process may send command 2: only a folder the plug-in could have
// made is handed on to be packed, uploaded and deleted.
TEST_F(PluginListenerTest, Command2RefusesFoldersThePluginCouldNotHaveMade)
{
    QSignalSpy tasks(PluginManager::instance(), &PluginManager::sglNewTask);
    const QString other = TestEnv::freshDir("documents");
    writeFile(other + "/scene.max");
    const auto command2 = [](const QString& dir, const QString& maxName) {
        return framed("{\"cmd\": 2, \"max_name\": \"" + maxName.toUtf8().toBase64() + "\", \"temp_dir\": \""
            + dir.toUtf8().toBase64() + "\"}");
    };
    LogCapture log;
    for (const QByteArray& request : { framed("{\"cmd\": 2}"), command2("/", "scene.max"),
             command2(QDir::homePath(), "scene.max"), command2(other, "scene.max") }) {
        RawPeer peer(port);
        peer.send(request);
        ASSERT_TRUE(peer.waitReceived(10)) << request.toStdString();
        const QJsonObject reply = QJsonDocument::fromJson(peer.received.mid(10)).object();
        EXPECT_FALSE(reply.value("ok").toBool(true)) << request.toStdString();
        EXPECT_FALSE(reply.value("error").toString().isEmpty());
        peer.socket.abort();
    }
    EXPECT_EQ(tasks.count(), 0);
    EXPECT_EQ(log.count('W'), 4);
    EXPECT_TRUE(log.lines().first().startsWith("W 拒绝插件提交的任务: "));
    EXPECT_TRUE(QFileInfo::exists(other + "/scene.max"));
}

TEST_F(PluginListenerTest, APayloadThatIsNotJsonGetsTheParserError)
{
    const auto parserError = [](const QByteArray& payload) {
        QJsonParseError error {};
        QJsonDocument::fromJson(payload, &error);
        return framed(indented({ { "error", error.errorString() }, { "ok", false } }));
    };
    LogCapture log;
    const struct
    {
        QByteArray frame;
        QByteArray payload;
    } cases[] = {
        { "0000000000", "" },
        { "0000000000{\"cmd\": 1}", "" }, // the header counts, not what follows
        { "abcdefghij{\"cmd\": 1}", "" }, // not a number: length 0
        { "-000000001{\"cmd\": 1}", "" }, // a sign is not a digit
        { framed("{\"cmd\": 1"), "{\"cmd\": 1" },
        { framed("\xff\xfe garbage"), "\xff\xfe garbage" },
    };
    for (const auto& c : cases)
        ASSERT_EQ(ask(c.frame), parserError(c.payload)) << c.frame.toStdString();
    EXPECT_EQ(log.count('W'), int(std::size(cases)));
    EXPECT_TRUE(log.lines().first().startsWith("W Json解析出错: "));
}

TEST_F(PluginListenerTest, AFrameInPiecesIsAnsweredOnceComplete)
{
    QSignalSpy activations(PluginManager::instance(), &PluginManager::sglActivateWindow);
    const QByteArray frame = framed("{\"cmd\": 100}");
    RawPeer peer(port);
    peer.send(frame.left(11));
    QTest::qWait(50);
    peer.send(frame.mid(11, 3));
    QTest::qWait(50);
    EXPECT_TRUE(peer.received.isEmpty());
    peer.send(frame.mid(14));
    EXPECT_TRUE(peer.waitClosed());
    EXPECT_EQ(peer.received, QByteArray("0000000002ok"));
    EXPECT_EQ(activations.count(), 1);
}

TEST_F(PluginListenerTest, AFirstPieceShorterThanTheHeaderClosesWithoutReply)
{
    EXPECT_EQ(ask("000000012"), QByteArray());
}

// A request is a few kilobytes; one announcing more than a mebibyte is cut
// off as soon as its header is in, before anything of it is buffered.
TEST_F(PluginListenerTest, AnnouncementsOverAMebibyteAreCutOffWithoutReply)
{
    // Time-outs well past the wait: only the cut can close the peer.
    const std::chrono::milliseconds longTime(std::chrono::minutes(10));
    TimeoutsForTest timeouts({ longTime, longTime, longTime });
    for (const QByteArray& header :
        { QByteArray("0001048577"), QByteArray("0016777216"), QByteArray("9999999999"), QByteArray("4294967297") }) {
        RawPeer peer(port);
        peer.send(header + "{\"cmd\": 1}");
        ASSERT_TRUE(peer.waitClosed()) << header.toStdString();
        EXPECT_TRUE(peer.received.isEmpty());
    }
    // A frame of exactly a mebibyte is still a request.
    account.userId = 8;
    QByteArray request = "{\"cmd\": 1}";
    request += QByteArray(1024 * 1024 - request.size(), ' ');
    RawPeer peer(port);
    peer.send(framed(request));
    EXPECT_TRUE(peer.waitClosed());
    EXPECT_EQ(peer.received, framed("{\n    \"is_login\": true,\n    \"ok\": true,\n    \"user_id\": 8\n}\n"));
}

TEST_F(PluginListenerTest, APeerThatStallsIsCutOffAfterTheTimeOut)
{
    RawPeer idle(port);
    RawPeer halfFrame(port);
    halfFrame.send("0000000100{\"cmd\"");
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(halfFrame.waitClosed());
    EXPECT_TRUE(idle.waitClosed());
    EXPECT_GE(clock.elapsed(), kTimeoutMs / 2);
    EXPECT_TRUE(halfFrame.received.isEmpty());
    EXPECT_TRUE(idle.received.isEmpty());
}

// The time for the rest of a request runs from its header, whatever arrives
// after it: a peer that trickles one byte at a time, each well inside that
// time, loses its place once the time is up instead of keeping it for ever.
TEST_F(PluginListenerTest, APeerThatTricklesIsCutOffAtTheRequestTimeOut)
{
    using std::chrono::milliseconds;
    constexpr int kRequestMs = 500;
    TimeoutsForTest timeouts({ milliseconds(60000), milliseconds(kRequestMs), milliseconds(60000) });
    LogCapture log;
    RawPeer peer(port);
    peer.send("0000100000{");
    QElapsedTimer clock;
    clock.start();
    QTimer trickle;
    int sent = 0;
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        if (!peer.closed) {
            peer.send(" ");
            ++sent;
        }
    });
    trickle.start(kRequestMs / 10);
    // Held for as long as the trickle lasts if each byte gave it new time.
    EXPECT_TRUE(peer.waitClosed()) << sent << " bytes in " << clock.elapsed() << " ms";
    trickle.stop();
    EXPECT_GE(clock.elapsed(), kRequestMs / 2);
    EXPECT_GT(sent, 2) << "bytes that arrived before the cut";
    EXPECT_TRUE(peer.received.isEmpty());
    EXPECT_TRUE(log.contains("W 插件请求超时, 关闭连接"));
}

TEST_F(PluginListenerTest, AFloodOfConnectionsIsRefusedAndServiceGoesOn)
{
    std::vector<std::unique_ptr<RawPeer>> flood;
    {
        // Long time-outs, so that no held peer gives its place back while the flood is counted.
        using std::chrono::milliseconds;
        TimeoutsForTest timeouts({ milliseconds(60000), milliseconds(60000), milliseconds(60000) });
        for (int i = 0; i < 100; ++i)
            flood.push_back(std::make_unique<RawPeer>(port));
        // Each peer is then held by the listener or refused.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto refused
                    = std::count_if(flood.begin(), flood.end(), [](const auto& peer) { return peer->closed; });
                return refused + listeningSockets() >= int(flood.size());
            },
            10000));
        EXPECT_LE(listeningSockets(), 64);
        flood.clear();
        ASSERT_TRUE(QTest::qWaitFor([] { return listeningSockets() == 0; }, kDeadlineMs));
    }

    // With the usual time-outs every place comes back by itself.
    for (int i = 0; i < 100; ++i)
        flood.push_back(std::make_unique<RawPeer>(port));
    ASSERT_TRUE(allClosed(flood, kDeadlineMs));
    account.userId = 3;
    EXPECT_EQ(
        ask(framed("{\"cmd\": 1}")), framed("{\n    \"is_login\": true,\n    \"ok\": true,\n    \"user_id\": 3\n}\n"));
}

// More peers than the listener has places, each announcing a frame and then
// stalling or pushing it as fast as the listener takes it: each is cut off,
// the client's memory stays small, and the plug-in is answered afterwards.
TEST_F(PluginListenerTest, FloodsOfStalledOrHugeFramesAreCutOffAndServiceGoesOn)
{
    using std::chrono::milliseconds;
    // Only the time for the rest of a request is short.
    TimeoutsForTest timeouts({ milliseconds(60000), milliseconds(kTimeoutMs), milliseconds(60000) });
    const struct
    {
        const char* name;
        QByteArray header;
        qint64 pushed; // bytes sent after the header
    } cases[] = {
        { "header, then nothing", "0000000100", 0 },
        { "a header, then a trickle", "0000100000", 100 },
        { "16 MiB frames", "0016777216", 16 * 1024 * 1024 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetPeakMemory();
        const qint64 peakBefore = peakMemoryKiB();
        std::vector<std::unique_ptr<PushingPeer>> flood;
        for (int i = 0; i < 70; ++i)
            flood.push_back(std::make_unique<PushingPeer>(port, c.header, c.pushed));
        ASSERT_TRUE(allClosed(flood, 30000));
        EXPECT_LT(peakMemoryKiB() - peakBefore, 100 * 1024) << "KiB";
        flood.clear();
        ASSERT_TRUE(QTest::qWaitFor([] { return listeningSockets() == 0; }, kDeadlineMs));
        account.userId = 12;
        ASSERT_EQ(ask(framed("{\"cmd\": 1}")),
            framed("{\n    \"is_login\": true,\n    \"ok\": true,\n    \"user_id\": 12\n}\n"));
    }
}

TEST_F(PluginListenerTest, IdlePeersAreCutOffAfterTheHeaderTimeOutSoTheyCannotHoldEveryPlace)
{
    using std::chrono::milliseconds;
    TimeoutsForTest timeouts({ milliseconds(300), milliseconds(60000), milliseconds(60000) });

    // A peer whose header is in may take the longer time for the rest.
    RawPeer slow(port);
    const QByteArray frame = framed("{\"cmd\": 100}");
    slow.send(frame.left(12));
    std::vector<std::unique_ptr<RawPeer>> idle;
    for (int i = 0; i < 70; ++i)
        idle.push_back(std::make_unique<RawPeer>(port));
    ASSERT_TRUE(allClosed(idle, kDeadlineMs));
    EXPECT_FALSE(slow.closed);

    account.userId = 5;
    EXPECT_EQ(
        ask(framed("{\"cmd\": 1}")), framed("{\n    \"is_login\": true,\n    \"ok\": true,\n    \"user_id\": 5\n}\n"));
    slow.send(frame.mid(12));
    EXPECT_TRUE(slow.waitClosed());
    EXPECT_EQ(slow.received, QByteArray("0000000002ok"));
}

TEST_F(PluginListenerTest, RandomFramesNeverStopTheListener)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE(seed);
    QRandomGenerator random(seed);
    const QByteArray templates[] = { "{\"cmd\": 1}", "{\"cmd\": 3}", "{\"cmd\": 4, \"task_number\": 2}", "{\"cmd\": 9}",
        "[]", "{\"cmd\": 1, \"nested\": {\"a\": [1, 2, {\"b\": null}]}}" };
    const auto randomBytes = [&](int size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& byte : bytes)
            byte = char(random.bounded(256));
        return bytes;
    };
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int round = 0; round < 300; ++round) {
        QByteArray payload = templates[random.bounded(int(std::size(templates)))];
        if (random.bounded(3) == 0)
            payload = randomBytes(random.bounded(64));
        else if (random.bounded(2) == 0)
            payload[random.bounded(payload.size())] = char(random.bounded(256));
        QByteArray header;
        switch (random.bounded(4)) {
        case 0:
            header = randomBytes(random.bounded(14));
            break;
        case 1:
            header = QByteArray::number(random.bounded(200)).rightJustified(10, '0');
            break;
        default:
            header = framed(payload).left(10);
            break;
        }
        QByteArray frame = header + payload;
        auto peer = std::make_unique<RawPeer>(port);
        const int cut = frame.isEmpty() ? 0 : random.bounded(frame.size() + 1);
        peer->send(frame.left(cut));
        if (random.bounded(2) == 0)
            peer->send(frame.mid(cut));
        if (random.bounded(5) == 0)
            peer->socket.abort();
        peers.push_back(std::move(peer));
        if (peers.size() >= 40) {
            QTest::qWait(20);
            peers.clear();
        }
    }
    peers.clear();
    account.userId = 11;
    EXPECT_EQ(
        ask(framed("{\"cmd\": 1}")), framed("{\n    \"is_login\": true,\n    \"ok\": true,\n    \"user_id\": 11\n}\n"));
}

// A burst of connections while the GUI thread is busy waits in the kernel's
// queue instead of being turned away: far more than the toolkit's 50 are made
// while the listener cannot accept, and once it can it takes them all and
// answers the plug-in that came after them.
TEST_F(PluginListenerTest, ABurstOfConnectionsWaitsForABusyListener)
{
    constexpr int kBurst = 300;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<pollfd> burst;
    for (int i = 0; i < kBurst; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        burst.push_back({ fd, POLLOUT, 0 });
        const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ASSERT_TRUE(result == 0 || errno == EINPROGRESS) << errno;
    }
    // This thread runs no events meanwhile: only the kernel's queue holds
    // them. A connection whose handshake was dropped stays unwritable.
    const auto connected = [&] {
        int count = 0;
        for (const pollfd& entry : burst) {
            pollfd probe = entry;
            int error = 0;
            socklen_t size = sizeof error;
            if (::poll(&probe, 1, 0) == 1 && (probe.revents & POLLOUT)
                && ::getsockopt(entry.fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0)
                ++count;
        }
        return count;
    };
    QElapsedTimer clock;
    clock.start();
    int made = 0;
    while ((made = connected()) < kBurst && clock.elapsed() < 10000)
        ::poll(nullptr, 0, 20);
    // Reset, as a flood leaves them: the listener finds no peer to serve.
    const linger reset { 1, 0 };
    for (const pollfd& entry : burst) {
        ::setsockopt(entry.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(entry.fd);
    }
    ASSERT_EQ(made, kBurst) << "connections made while the listener was busy";

    account.userId = 6;
    EXPECT_EQ(
        ask(framed("{\"cmd\": 1}")), framed("{\n    \"is_login\": true,\n    \"ok\": true,\n    \"user_id\": 6\n}\n"));
}

// With tens of thousands of closed connections on the machine, as any local
// user can leave them, another user's plug-in is still refused and a loop of
// its connections costs the GUI thread little; the user's own is answered.
TEST_F(PluginListenerTest, ManySocketsOnTheMachineDoNotSlowThePeerCheck)
{
    // Another user's programs, run while the listener keeps serving on this thread.
    const QStringList nobody = TestEnv::asUser();
    if (nobody.isEmpty())
        GTEST_SKIP() << "starting a program under another user id needs root and setpriv";
    constexpr int kClosed = 40000;
    constexpr int kLoop = 300;
    const TimeWaitSockets closed(kClosed, std::chrono::seconds(40));
    ASSERT_GE(closed.count(), kClosed) << "closed connections the kernel holds";

    const std::chrono::milliseconds cpuBefore = threadCpuTime();
    const QStringList standin { TestEnv::binDir() + "/max_plugin_standin", "--port", QString::number(port), "login" };
    const ProgramRun foreign = runProgram(nobody + standin);
    ASSERT_TRUE(foreign.finished);
    EXPECT_EQ(foreign.exitCode, 1) << foreign.err.toStdString();
    EXPECT_TRUE(foreign.err.contains("no reply")) << foreign.err.toStdString();
    EXPECT_TRUE(foreign.out.isEmpty());

    // Another user's loop of connects and closes.
    const ProgramRun loop = runProgram(nobody + connectLoop(kLoop, port));
    ASSERT_TRUE(loop.finished);
    EXPECT_EQ(loop.exitCode, 0) << loop.err.toStdString();

    account.userId = 21;
    const ProgramRun own = runProgram(standin);
    ASSERT_TRUE(own.finished);
    EXPECT_EQ(own.exitCode, 0) << own.err.toStdString();
    EXPECT_EQ(own.out, indented({ { "is_login", true }, { "ok", true }, { "user_id", 21 } }));
    // A whole table's read per connection took about 200 ms here.
    EXPECT_LT((threadCpuTime() - cpuBefore).count(), 3000) << "ms of the GUI thread for " << kLoop + 2 << " connections";
}

// The user's own plug-in is served where the kernel's socket-diagnostics
// channel fails: its owner is found in the socket tables instead, and the
// log says once why the channel was not used.
TEST_F(PluginListenerTest, WithoutTheDiagnosticsChannelTheOwnPluginIsServed)
{
    const QStringList standin { TestEnv::binDir() + "/max_plugin_standin", "--port", QString::number(port), "login" };
    int userId = 40;
    for (const auto& c : kChannelFaults) {
        SCOPED_TRACE(c.name);
        const ChannelFaultForTest fault(c.fault);
        LogCapture log;
        account.userId = ++userId;
        EXPECT_EQ(ask(framed("{\"cmd\": 1}")),
            framed(indented({ { "is_login", true }, { "ok", true }, { "user_id", userId } })));
        const ProgramRun own = runProgram(standin);
        ASSERT_TRUE(own.finished);
        EXPECT_EQ(own.exitCode, 0) << own.err.toStdString();
        EXPECT_EQ(own.out, indented({ { "is_login", true }, { "ok", true }, { "user_id", userId } }));
        // Connections of an earlier test that a busy machine hands over late
        // may add their count of refusals; the reason is given once.
        const QStringList why = log.lines().filter(QRegularExpression("^W 套接字诊断不可用 \\("));
        EXPECT_EQ(why.size(), 1) << log.lines().join(" | ").toStdString();
        EXPECT_EQ(log.lines().size() - why.size(), log.lines().filter("W 拒绝插件连接 (自上一条起): ").size())
            << log.lines().join(" | ").toStdString();
    }
}

TEST_F(PluginListenerTest, WithoutTheDiagnosticsChannelOtherUsersAreStillRefused)
{
    const QStringList nobody = TestEnv::asUser();
    if (nobody.isEmpty())
        GTEST_SKIP() << "starting a program under another user id needs root and setpriv";
    const QStringList standin { TestEnv::binDir() + "/max_plugin_standin", "--port", QString::number(port), "login" };
    for (const auto& c : kChannelFaults) {
        SCOPED_TRACE(c.name);
        const ChannelFaultForTest fault(c.fault);
        quietRefusalLog();
        LogCapture log;
        account.userId = 50;
        const ProgramRun foreign = runProgram(nobody + standin);
        ASSERT_TRUE(foreign.finished);
        EXPECT_EQ(foreign.exitCode, 1) << foreign.err.toStdString();
        EXPECT_TRUE(foreign.err.contains("no reply")) << foreign.err.toStdString();
        EXPECT_TRUE(foreign.out.isEmpty());
        // Refused as another user's, not as one whose owner is unknown.
        EXPECT_TRUE(log.contains(refusalLine(1, 0))) << log.lines().join(" | ").toStdString();
    }
}

// Another user's burst of connections: each is refused and counted, but the
// log gets one line for the whole burst, and the counts come at the end of
// the interval in one more.
TEST_F(PluginListenerTest, ABurstOfRefusalsIsLoggedOncePerIntervalWithItsCount)
{
    const QStringList nobody = TestEnv::asUser();
    if (nobody.isEmpty())
        GTEST_SKIP() << "starting a program under another user id needs root and setpriv";
    constexpr int kBurst = 300;
    quietRefusalLog();
    LogCapture log;
    const ProgramRun loop = runProgram(nobody + connectLoop(kBurst, port));
    ASSERT_TRUE(loop.finished);
    EXPECT_EQ(loop.exitCode, 0) << loop.err.toStdString();
    // Within the interval only the first refusal is logged. A loop that
    // closes at once has often let go of its end before the look-up: then
    // its owner is unknown.
    const auto refused = [&] {
        int sum = 0;
        for (const QString& line : log.lines()) {
            const QRegularExpressionMatch match
                = QRegularExpression("^W 拒绝插件连接 \\(自上一条起\\): 其他用户的 (\\d+) 个, 无法确认用户的 (\\d+) 个$")
                      .match(line);
            EXPECT_TRUE(match.hasMatch()) << line.toStdString();
            sum += match.captured(1).toInt() + match.captured(2).toInt();
        }
        return sum;
    };
    EXPECT_EQ(log.lines().size(), 1) << log.lines().join(" | ").toStdString();
    EXPECT_EQ(refused(), 1);

    // At the end of the interval, what came since in one line.
    PluginManager::instance()->setRefusalLogInterval(std::chrono::milliseconds(100));
    EXPECT_TRUE(QTest::qWaitFor([&] { return refused() >= kBurst; }, kDeadlineMs)) << refused();
    EXPECT_EQ(refused(), kBurst);
}

TEST(RefusalLog, OneLinePerIntervalWithTheCountsSinceTheLineBefore)
{
    constexpr int kIntervalMs = 200;
    LogCapture log;
    RefusalLog refusals;
    refusals.setInterval(std::chrono::milliseconds(kIntervalMs));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 40000; ++i)
        refusals.count(RefusalLog::Reason::OtherUser);
    refusals.count(RefusalLog::Reason::UnknownOwner);
    EXPECT_EQ(log.lines(), QStringList { refusalLine(1, 0) });
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.lines().size() == 2; }, kDeadlineMs));
    EXPECT_GE(clock.elapsed(), kIntervalMs * 9 / 10);
    EXPECT_EQ(log.lines()[1], refusalLine(39999, 1));
    // Counted from that line on.
    refusals.count(RefusalLog::Reason::UnknownOwner);
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.lines().size() == 3; }, kDeadlineMs));
    EXPECT_EQ(log.lines()[2], refusalLine(0, 1));
}

// Refusals are logged at most once a minute unless a test asks otherwise.
TEST(RefusalLog, TheIntervalIsOneMinuteByDefault)
{
    EXPECT_EQ(RefusalLog().interval().count(), std::chrono::milliseconds(std::chrono::minutes(1)).count());
}

// A connection whose other end is gone before the listener looks at it (its
// peer reset it at once) has no owner that can be confirmed: it is refused
// and counted as such, not as another user's.
TEST_F(PluginListenerTest, AConnectionWhoseOwnerCannotBeConfirmedIsCountedAsSuch)
{
    quietRefusalLog();
    LogCapture log;
    // Connected and reset before the listener, which runs on this thread, takes it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << errno;
    const linger reset { 1, 0 };
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
    ::close(fd);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.lines().isEmpty(); }, kDeadlineMs));
    EXPECT_EQ(log.lines().join(" | ").toStdString(), refusalLine(0, 1).toStdString());
}

TEST_F(PluginListenerTest, ASecondCopyActivatesTheRunningOneThroughThePublishedPort)
{
    EXPECT_EQ(PluginPublisher::publishedPort(), port);
    QSignalSpy activations(PluginManager::instance(), &PluginManager::sglActivateWindow);
    // The second copy waits for the answer; the listener serves on this thread.
    std::atomic<bool> done { false };
    bool reached = false;
    std::thread secondCopy([&] {
        reached = PluginManager::activateWindow();
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, kDeadlineMs));
    secondCopy.join();
    EXPECT_TRUE(reached);
    EXPECT_EQ(activations.count(), 1);
}

TEST_F(PluginListenerTest, ActivateWindowWithoutAListenerLogsOneErrorAndWithoutAPortNothing)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    PluginPublisher::publish(closedPort);
    {
        LogCapture log;
        PluginManager::activateWindow();
        EXPECT_EQ(log.count('E'), 1);
        ASSERT_EQ(log.lines().size(), 1);
        // Reported as refused, not after waiting for a time-out.
        EXPECT_TRUE(log.lines()[0].startsWith(QString("E %1 ").arg(int(QAbstractSocket::ConnectionRefusedError))))
            << log.lines()[0].toStdString();
    }
    QFile::remove(PluginPublisher::iniFilePath());
    {
        LogCapture log;
        PluginManager::activateWindow();
        EXPECT_TRUE(log.lines().isEmpty());
    }
    PluginPublisher::publish(port);
}
