/*
 * Builds the surroundings that the pipeline tests run in, all reached from one test process. The
 * storage server starts first because its endpoint goes into the render service's configuration;
 * the service starts next because its real addresses are needed for the client's environment
 * variables; the login comes last because it needs both. A fixture keeps one such stack for a
 * whole test suite, and a separate set of task queues shares one thread pool.
 */
#include "pipeline_stack.h"

#include "session.h"
#include "task_queue.h"
#include "test_env.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

// Hands the client its settings through environment variables. The addresses must come from a
// service that has already started, since its ports are chosen only then. Both discovery URLs name
// the same document.
void pointClientAt(const render_standin::PublicAddresses& addresses, const QString& storage)
{
    const QString discovery = addresses.webBase() + "/service/addr.json";
    const struct
    {
        const char* name;
        QString value;
    } settings[] = {
        { "VTL_CFG_WEB_HOST", addresses.host },
        { "VTL_CFG_BUSINESS_PORT", QString::number(addresses.business) },
        { "VTL_CFG_FILE_PORT", QString::number(addresses.file) },
        { "VTL_CFG_UPLOAD_CONFIG_PORT", QString::number(addresses.uploadConfig) },
        { "VTL_CFG_MAIL_PORT", QString::number(addresses.mail) },
        { "VTL_CFG_LUCKY_DRAW_PORT", QString::number(addresses.luckyDraw) },
        { "VTL_CFG_WEB_PORT", QString::number(addresses.web) },
        { "VTL_CFG_DISCOVERY_URL_1", discovery },
        { "VTL_CFG_DISCOVERY_URL_2", discovery },
        { "VTL_CFG_UPDATE_BASE_URL", addresses.webBase() },
        { "VTL_CFG_LOG_OSS_ACCESS_KEY_ID", "S3RVER" },
        { "VTL_CFG_LOG_OSS_ACCESS_KEY_SECRET", "S3RVER" },
        { "VTL_CFG_LOG_OSS_BUCKET", PipelineStack::kLogBucket },
        { "VTL_CFG_LOG_OSS_ENDPOINT", storage },
        { "VTL_CFG_LOG_OSS_REGION", "us-east-1" },
        // The transfer programs' own pauses, shortened for the tests.
        { "VTL_TRANSFER_RETRY_PAUSE_MS", "20" },
        { "VTL_TRANSFER_RESULT_PAUSE_MS", "10" },
        { "VTL_TRANSFER_PROGRESS_INTERVAL_MS", "50" },
    };
    for (const auto& setting : settings)
        TestEnv::setEnv(setting.name, setting.value);
}

} // namespace

// Gives up at the first part that fails and puts the reason in error. Parts already started keep
// running until stop() is called.
bool PipelineStack::start(QString& error, const Tune& tune)
{
    if (!s3.start(kResultBucket)) {
        error = s3.errorText();
        return false;
    }
    // The result bucket was named to s3.start above; the other two are made here with plain PUT
    // requests.
    for (const QString bucket : { kUploadBucket, kLogBucket }) {
        const S3TestServer::Answer made = s3.request("PUT", s3.endpoint() + "/" + bucket);
        if (made.status != 200) {
            error = "bucket " + bucket + ": " + QString::fromUtf8(made.body);
            return false;
        }
    }
    render_standin::StandinConfig config;
    // Port 0 asks the system for any free port, so test programs running side by side don't
    // collide.
    config.ports = { 0, 0, 0, 0, 0, 0 };
    config.storage.endpoint = s3.endpoint();
    config.stepMs = 100;
    config.renderSteps = 2;
    config.pollSeconds = 1;
    // The tuning runs after these defaults and can override each of them, but before the service
    // is built from the configuration.
    config.filesDir = TestEnv::freshDir("standin_files");
    if (tune)
        tune(config);
    standin = std::make_unique<render_standin::RenderService>(config);
    if (!standin->start(error))
        return false;
    pointClientAt(standin->addresses(), s3.endpoint());

    // Read after the tuning, so a changed account list is the one used. The list must hold at
    // least one account, as front() on an empty one is undefined.
    const render_standin::AccountConfig& account = config.accounts.front();
    QString message;
    if (!Session::instance()->login(account.phone, account.password, message)) {
        error = "login: " + message;
        return false;
    }
    return true;
}

// The service goes before the storage it works with. It is null when start() failed before
// creating it, which is why it is checked.
void PipelineStack::stop()
{
    if (standin)
        standin->stop();
    s3.stop();
}

// Asks the storage for its XML listing and gathers the text of each Key element.
// readNextStartElement also returns false at a closing tag, so the loop runs on until atEnd, which
// is true after a parse error too; the keys found up to there are returned.
QStringList PipelineStack::objectKeys(const QString& bucket, const QString& prefix) const
{
    const S3TestServer::Answer listing = s3.request("GET", s3.endpoint() + "/" + bucket + "?prefix=" + prefix);
    QStringList keys;
    QXmlStreamReader xml(listing.body);
    while (!xml.atEnd()) {
        if (xml.readNextStartElement() && xml.name() == QLatin1String("Key"))
            keys << xml.readElementText();
    }
    return keys;
}

PipelineStack* StackTest::stack = nullptr;
QString StackTest::startError;

// The application folder is set before the stack starts. A failure is only stored here, so that
// SetUp can report it in each test of the suite.
void StackTest::SetUpTestSuite()
{
    TestEnv::useAppDir(TestEnv::freshDir("app"));
    stack = new PipelineStack;
    QString error;
    if (!stack->start(error))
        startError = error;
}

void StackTest::TearDownTestSuite()
{
    stack->stop();
}

void StackTest::SetUp()
{
    ASSERT_TRUE(startError.isEmpty()) << startError.toStdString();
}

// Created on first use and never deleted. The shared set takes four of the sixteen threads, which
// leaves twelve for queues from slowQueue.
ThreadPool::Pool* TestQueues::pool()
{
    // Queues hold their thread for good; a few spare threads take later queues.
    static ThreadPool::Pool* shared = new ThreadPool::Pool(16, kPause);
    return shared;
}

const TestQueues& TestQueues::shared()
{
    static const TestQueues queues;
    return queues;
}

TestQueues::TestQueues()
    : zip(new TaskQueue(pool(), kPause))
    , upload(new TaskQueue(pool(), kPause))
    , download(new TaskQueue(pool(), kPause))
    , unzip(new TaskQueue(pool(), kPause))
{
}

// Each call makes a new queue that holds one more pool thread for good, so tests should call it
// sparingly.
TaskQueue* TestQueues::slowQueue(std::chrono::milliseconds pause)
{
    return new TaskQueue(pool(), pause);
}

namespace {

// A task that only notes that it ran: the queue is through with whatever came before it.
class Marker : public TaskQueue::Task
{
public:
    std::string getTaskId() const override { return id; }
    void exec() override { ran = true; }
    void kill() override { }

    // The counter gives every marker its own id, marker-1, then marker-2 and so on, so two waits
    // never push the same id.
    const std::string id = "marker-" + std::to_string(++serial);
    // Atomic because a worker thread sets it while the waiting thread polls it.
    std::atomic<bool> ran { false };

private:
    static inline std::atomic<int> serial { 0 };
};

} // namespace

// Pushes a marker and waits for it to run, which relies on the queue running its tasks one after
// another in the order pushed. The queue shares ownership of the marker, so one that runs after
// the time-out still writes to a live object. A refused push returns false at once.
bool TestQueues::drained(TaskQueue* queue)
{
    auto marker = std::make_shared<Marker>();
    if (!queue->push(marker))
        return false;
    // No event handling here: the caller's events stay for its own waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!marker->ran && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Read once more, so a marker that ran during the last sleep still counts.
    return marker->ran;
}
