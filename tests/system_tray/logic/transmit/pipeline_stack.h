#pragma once

#include "render_service.h"
#include "s3rver_server.h"
#include "thread_pool.h"

#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

class TaskQueue;

// The client's outside world inside the test process: s3rver with the
// service's three buckets, the render service stand-in wired to it on free
// loopback ports with a quick render simulation, the client's service
// configuration pointed at both, the transfer programs' pauses shortened, and
// the process's session logged in.
class PipelineStack
{
public:
    using Tune = std::function<void(render_standin::StandinConfig&)>;

    static constexpr const char* kUploadBucket = "vantrel-upload";
    static constexpr const char* kResultBucket = "vantrel-result";
    static constexpr const char* kLogBucket = "vantrel-client-log";

    // False with the reason when a part could not be started.
    bool start(QString& error, const Tune& tune = Tune());
    void stop();

    render_standin::RenderService& service() { return *standin; }
    S3rverServer& storage() { return s3; }
    QString webBase() const { return standin->addresses().webBase(); }
    // The objects stored under a key prefix of a bucket.
    QStringList objectKeys(const QString& bucket, const QString& prefix) const;

private:
    S3rverServer s3;
    std::unique_ptr<render_standin::RenderService> standin;
};

// A fixture whose test suite shares one stack, started once, with the
// transfer programs and the archiver laid out in the application folder.
class StackTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // Fails the test when the stack did not start.
    void SetUp() override;

    static PipelineStack* stack;
    static QString startError;
};

// The four queues of the pipeline with short pauses, on a small pool of their
// own; one set per test program, since a queue holds its thread for good.
struct TestQueues
{
    static constexpr std::chrono::milliseconds kPause { 20 };

    static const TestQueues& shared();
    // A queue whose worker rests long before each task, for a task that must wait.
    static TaskQueue* slowQueue(std::chrono::milliseconds pause);
    // Waits until the queue is through with the tasks pushed before (they have
    // also left it); false when it is not within a minute.
    static bool drained(TaskQueue* queue);

    TaskQueue* zip;
    TaskQueue* upload;
    TaskQueue* download;
    TaskQueue* unzip;

private:
    TestQueues();
    static ThreadPool::Pool* pool();
};
