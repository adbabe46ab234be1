#include "task_queue.h"
#include "test_env.h"
#include "thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono;
using Clock = steady_clock;

namespace {

// The pauses are scaled down; the real ones (2 s, 1 s) only lengthen them.
// "At once" means well within a pause, with room for a loaded machine.
constexpr milliseconds kPoolPause{800};
constexpr milliseconds kQueuePause{600};
constexpr milliseconds kSlack{350};

// Lets jobs block until the test opens it.
class Gate
{
public:
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [this] { return open; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        condition.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool open = false;
};

// Records the moments things happen, thread-safely.
class Timeline
{
public:
    void mark(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back({what, Clock::now()});
    }
    std::vector<std::string> names()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> result;
        for (const auto& e : events)
            result.push_back(e.first);
        return result;
    }
    Clock::time_point at(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& e : events)
            if (e.first == what)
                return e.second;
        return {};
    }
    bool waitFor(size_t count, milliseconds limit = milliseconds(5000))
    {
        return TestEnv::waitUntil(
            [this, count] {
                std::lock_guard<std::mutex> lock(mutex);
                return events.size() >= count;
            },
            limit);
    }

private:
    std::mutex mutex;
    std::vector<std::pair<std::string, Clock::time_point>> events;
};

ThreadPool::Pool* idlePool(int count)
{
    // Pools live as long as the process, like the real one.
    auto* pool = new ThreadPool::Pool(count, kPoolPause);
    std::this_thread::sleep_for(kPoolPause + milliseconds(300)); // threads now wait idle
    return pool;
}

class RecordingTask : public TaskQueue::Task
{
public:
    RecordingTask(std::string id, Timeline& timeline, Gate* gate = nullptr)
        : id(std::move(id)), timeline(timeline), gate(gate)
    {
    }
    std::string getTaskId() const override { return id; }
    void exec() override
    {
        timeline.mark(id + ":exec");
        if (gate)
            gate->wait();
        timeline.mark(id + ":done");
    }
    void kill() override
    {
        ++kills;
        timeline.mark(id + ":kill");
    }
    std::atomic<int> kills{0};

private:
    std::string id;
    Timeline& timeline;
    Gate* gate;
};

} // namespace

TEST(ThreadPool, IdleThreadsStartJobsAtOnceAndInParallel)
{
    // Jobs may still be leaving gate.wait() when the test ends: they share
    // ownership of what they touch.
    auto* pool = idlePool(10);
    auto timeline = std::make_shared<Timeline>();
    auto gate = std::make_shared<Gate>();
    const auto posted = Clock::now();
    for (int i = 0; i < 10; ++i)
        pool->post([timeline, gate, i] {
            timeline->mark("job" + std::to_string(i));
            gate->wait();
        });
    const bool allStarted = timeline->waitFor(10, milliseconds(1000));
    gate->release();
    ASSERT_TRUE(allStarted);
    for (int i = 0; i < 10; ++i)
        EXPECT_LT(timeline->at("job" + std::to_string(i)) - posted, kSlack);
}

TEST(ThreadPool, JobBeyondTheThreadCountWaitsForAThreadAndItsPause)
{
    auto* pool = idlePool(3);
    auto timeline = std::make_shared<Timeline>();
    auto gate = std::make_shared<Gate>();
    for (int i = 0; i < 3; ++i)
        pool->post([gate] { gate->wait(); });
    pool->post([timeline] { timeline->mark("extra"); });
    std::this_thread::sleep_for(kPoolPause);
    EXPECT_TRUE(timeline->names().empty()) << "all threads are busy";
    const auto released = Clock::now();
    gate->release();
    ASSERT_TRUE(timeline->waitFor(1));
    EXPECT_GE(timeline->at("extra") - released, kPoolPause - milliseconds(10));
}

TEST(ThreadPool, OneThreadRunsJobsInPostingOrder)
{
    auto* pool = idlePool(1);
    auto timeline = std::make_shared<Timeline>();
    for (int i = 0; i < 4; ++i)
        pool->post([timeline, i] { timeline->mark(std::to_string(i)); });
    ASSERT_TRUE(timeline->waitFor(4));
    EXPECT_EQ(timeline->names(), (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST(ThreadPool, InstanceIsOnePoolForConcurrentFirstCalls)
{
    std::vector<std::future<ThreadPool::Pool*>> calls;
    for (int i = 0; i < 8; ++i)
        calls.push_back(std::async(std::launch::async, [] { return ThreadPool::instance(); }));
    ThreadPool::Pool* first = calls.front().get();
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].get(), first);
    EXPECT_EQ(first->children().size(), ThreadPool::kThreadCount);
}

class TaskQueueTest : public ::testing::Test
{
protected:
    // Queues live as long as the process, like the real ones: the worker loop
    // keeps using its queue.
    TaskQueueTest() : queue(*new TaskQueue(idlePool(1), kQueuePause))
    {
        std::this_thread::sleep_for(kPoolPause + kQueuePause + milliseconds(300)); // worker waits idle
    }
    TaskQueue& queue;
    Timeline timeline;
};

TEST_F(TaskQueueTest, IdleQueueStartsAtOnceAndNextTaskAfterThePause)
{
    Gate gate;
    auto first = std::make_shared<RecordingTask>("a", timeline, &gate);
    auto second = std::make_shared<RecordingTask>("b", timeline);
    const auto pushed = Clock::now();
    ASSERT_TRUE(queue.push(first));
    ASSERT_TRUE(queue.push(second));
    ASSERT_TRUE(timeline.waitFor(1));
    EXPECT_LT(timeline.at("a:exec") - pushed, kSlack);
    gate.release();
    ASSERT_TRUE(timeline.waitFor(4));
    EXPECT_GE(timeline.at("b:exec") - timeline.at("a:done"), kQueuePause - milliseconds(10));
    EXPECT_EQ(timeline.names(), (std::vector<std::string>{"a:exec", "a:done", "b:exec", "b:done"}));
}

TEST_F(TaskQueueTest, DuplicateIdsAreRefusedUntilTheTaskIsRemoved)
{
    Gate gate;
    auto running = std::make_shared<RecordingTask>("same", timeline, &gate);
    auto waiting = std::make_shared<RecordingTask>("other", timeline);
    ASSERT_TRUE(queue.push(running));
    ASSERT_TRUE(queue.push(waiting));
    ASSERT_TRUE(timeline.waitFor(1));
    EXPECT_FALSE(queue.push(std::make_shared<RecordingTask>("same", timeline))) << "running id";
    EXPECT_FALSE(queue.push(std::make_shared<RecordingTask>("other", timeline))) << "waiting id";
    gate.release();
    ASSERT_TRUE(timeline.waitFor(4));
    std::this_thread::sleep_for(milliseconds(200)); // the worker removes the finished task
    EXPECT_TRUE(queue.push(std::make_shared<RecordingTask>("same", timeline)));
    ASSERT_TRUE(timeline.waitFor(6));
}

TEST_F(TaskQueueTest, CancelKillsTheRunningTaskAndRemovesAWaitingOne)
{
    Gate gate;
    auto running = std::make_shared<RecordingTask>("run", timeline, &gate);
    auto dropped = std::make_shared<RecordingTask>("drop", timeline);
    auto kept = std::make_shared<RecordingTask>("keep", timeline);
    ASSERT_TRUE(queue.push(running));
    ASSERT_TRUE(queue.push(dropped));
    ASSERT_TRUE(queue.push(kept));
    ASSERT_TRUE(timeline.waitFor(1));

    queue.cancel("drop");
    queue.cancel("nobody");
    EXPECT_EQ(dropped->kills, 0);
    EXPECT_EQ(dropped.use_count(), 1) << "the queue let go of the cancelled task";

    queue.cancel("run");
    queue.cancel("run");
    gate.release(); // the killed task now ends
    ASSERT_TRUE(timeline.waitFor(6));
    EXPECT_EQ(running->kills, 2);
    EXPECT_EQ(timeline.names(),
              (std::vector<std::string>{"run:exec", "run:kill", "run:kill", "run:done", "keep:exec", "keep:done"}));
}

TEST(TaskQueue, CancelDuringTheWorkersPauseKillsBeforeExecStillRuns)
{
    Timeline timeline;
    TaskQueue& queue = *new TaskQueue(idlePool(1), milliseconds(800));
    std::this_thread::sleep_for(kPoolPause + milliseconds(1000)); // worker idle
    auto first = std::make_shared<RecordingTask>("first", timeline);
    auto second = std::make_shared<RecordingTask>("second", timeline);
    ASSERT_TRUE(queue.push(first));
    ASSERT_TRUE(queue.push(second));
    ASSERT_TRUE(timeline.waitFor(2));
    std::this_thread::sleep_for(milliseconds(300)); // first removed; the worker pauses before "second"
    queue.cancel("second");
    ASSERT_TRUE(timeline.waitFor(5));
    EXPECT_EQ(timeline.names(),
              (std::vector<std::string>{"first:exec", "first:done", "second:kill", "second:exec", "second:done"}));
}

TEST(TaskQueue, CancelOnAnEmptyQueueChangesNothing)
{
    TaskQueue& queue = *new TaskQueue(idlePool(1), kQueuePause);
    queue.cancel("missing");
    Timeline timeline;
    EXPECT_TRUE(queue.push(std::make_shared<RecordingTask>("missing", timeline)));
    EXPECT_TRUE(timeline.waitFor(2));
}
