#include "task_queue.h"
#include "test_env.h"
#include "thread_pool.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

using namespace std::chrono;

namespace {

using Pauses = std::vector<milliseconds>;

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

// Stands in for the workers' sleep: notes every pause asked for and holds the
// worker in it until the test lets that pause end. So a test sees each pause
// without timing it, and knows where a held worker is.
class Rests : public std::enable_shared_from_this<Rests>
{
public:
    ThreadPool::Pause hook()
    {
        // Workers live as long as the process; they keep the record alive.
        return [self = shared_from_this()](milliseconds time) { self->rest(time); };
    }
    // Lets the next n pauses end, those already held first.
    void allow(int n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        permits += n;
        condition.notify_all();
    }
    void allowAll()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        condition.notify_all();
    }
    Pauses asked()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pauses;
    }
    bool waitForAsked(size_t count)
    {
        return TestEnv::waitUntil([this, count] { return asked().size() >= count; });
    }
    bool waitForEnded(int count)
    {
        return TestEnv::waitUntil([this, count] {
            std::lock_guard<std::mutex> lock(mutex);
            return ended >= count;
        });
    }

private:
    void rest(milliseconds time)
    {
        std::unique_lock<std::mutex> lock(mutex);
        pauses.push_back(time);
        condition.wait(lock, [this] { return open || permits > 0; });
        if (!open)
            --permits;
        ++ended;
    }

    std::mutex mutex;
    std::condition_variable condition;
    Pauses pauses;
    int permits = 0;
    int ended = 0;
    bool open = false;
};

// Notes what happened, in order, thread-safely.
class Timeline
{
public:
    void mark(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(what);
    }
    std::vector<std::string> names()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    bool waitFor(size_t count)
    {
        return TestEnv::waitUntil([this, count] { return names().size() >= count; });
    }

private:
    std::mutex mutex;
    std::vector<std::string> events;
};

// Pools live as long as the process, like the real one.
ThreadPool::Pool* heldPool(int count, const std::shared_ptr<Rests>& rests)
{
    return new ThreadPool::Pool(count, ThreadPool::kThreadPause, rests->hook());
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

TEST(ThreadPool, ThreadsPauseWhenTheyStartAndAfterEveryJob)
{
    auto rests = std::make_shared<Rests>();
    auto* pool = heldPool(3, rests);
    ASSERT_TRUE(rests->waitForAsked(3)) << "each thread pauses before its first job";
    auto timeline = std::make_shared<Timeline>();
    pool->post([timeline] { timeline->mark("job"); });
    EXPECT_TRUE(timeline->names().empty()) << "every thread is still in its first pause";

    rests->allow(1);
    ASSERT_TRUE(timeline->waitFor(1));
    ASSERT_TRUE(rests->waitForAsked(4)) << "the thread pauses again after the job";
    EXPECT_EQ(rests->asked(), Pauses(4, milliseconds(2000)));
}

TEST(ThreadPool, IdleThreadsStartJobsAtOnceAndInParallel)
{
    // Jobs may still be leaving gate.wait() when the test ends: they share
    // ownership of what they touch.
    auto rests = std::make_shared<Rests>();
    auto* pool = heldPool(10, rests);
    rests->allow(10);
    ASSERT_TRUE(rests->waitForEnded(10)) << "all threads now wait idle";

    auto timeline = std::make_shared<Timeline>();
    auto gate = std::make_shared<Gate>();
    auto threads = std::make_shared<std::pair<std::mutex, QSet<QThread*>>>();
    for (int i = 0; i < 10; ++i)
        pool->post([timeline, gate, threads, i] {
            {
                std::lock_guard<std::mutex> lock(threads->first);
                threads->second.insert(QThread::currentThread());
            }
            timeline->mark("job" + std::to_string(i));
            gate->wait();
        });
    // Any further pause is held, so the jobs can only start without one.
    const bool allStarted = timeline->waitFor(10);
    const size_t pauses = rests->asked().size();
    gate->release();
    rests->allowAll();
    ASSERT_TRUE(allStarted) << "ten blocking jobs run side by side";
    EXPECT_EQ(pauses, 10u) << "no pause between posting and starting";
    std::lock_guard<std::mutex> lock(threads->first);
    EXPECT_EQ(threads->second.size(), 10);
}

TEST(ThreadPool, JobBeyondTheThreadCountWaitsForAThreadAndItsPause)
{
    auto rests = std::make_shared<Rests>();
    auto* pool = heldPool(3, rests);
    rests->allow(3);
    auto timeline = std::make_shared<Timeline>();
    auto gate = std::make_shared<Gate>();
    for (int i = 0; i < 3; ++i)
        pool->post([timeline, gate] {
            timeline->mark("busy");
            gate->wait();
        });
    pool->post([timeline] { timeline->mark("extra"); });
    ASSERT_TRUE(timeline->waitFor(3));
    EXPECT_EQ(timeline->names(), std::vector<std::string>(3, "busy")) << "all threads are busy";

    gate->release();
    ASSERT_TRUE(rests->waitForAsked(4));
    EXPECT_EQ(timeline->names().size(), 3u) << "a freed thread first pauses";
    rests->allow(1);
    ASSERT_TRUE(timeline->waitFor(4));
    EXPECT_EQ(timeline->names().back(), "extra");
    rests->allowAll();
}

TEST(ThreadPool, OneThreadRunsJobsInPostingOrder)
{
    auto rests = std::make_shared<Rests>();
    auto* pool = heldPool(1, rests);
    ASSERT_TRUE(rests->waitForAsked(1));
    auto timeline = std::make_shared<Timeline>();
    for (int i = 0; i < 4; ++i)
        pool->post([timeline, i] { timeline->mark(std::to_string(i)); });
    rests->allowAll();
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
    // keeps using its queue. The pool's own pause does not matter here.
    TaskQueueTest()
        : queue(*new TaskQueue(new ThreadPool::Pool(1, milliseconds(0)), TaskQueue::kWorkerPause, rests->hook()))
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(rests->waitForAsked(1)) << "the worker pauses before it first looks at the list";
        rests->allow(1);
        ASSERT_TRUE(rests->waitForEnded(1)) << "the worker now waits idle";
    }
    std::shared_ptr<Rests> rests = std::make_shared<Rests>();
    TaskQueue& queue;
    Timeline timeline;
};

TEST_F(TaskQueueTest, IdleQueueStartsAtOnceAndNextTaskAfterThePause)
{
    Gate gate;
    auto first = std::make_shared<RecordingTask>("a", timeline, &gate);
    auto second = std::make_shared<RecordingTask>("b", timeline);
    ASSERT_TRUE(queue.push(first));
    ASSERT_TRUE(queue.push(second));
    ASSERT_TRUE(timeline.waitFor(1));
    EXPECT_EQ(rests->asked().size(), 1u) << "an idle queue starts without a pause";

    gate.release();
    ASSERT_TRUE(rests->waitForAsked(2));
    EXPECT_EQ(timeline.names(), (std::vector<std::string>{"a:exec", "a:done"})) << "b waits for the pause";
    rests->allow(1);
    ASSERT_TRUE(timeline.waitFor(4));
    EXPECT_EQ(timeline.names(), (std::vector<std::string>{"a:exec", "a:done", "b:exec", "b:done"}));
    ASSERT_TRUE(rests->waitForAsked(3));
    EXPECT_EQ(rests->asked(), Pauses(3, milliseconds(1000)));
    rests->allowAll();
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
    ASSERT_TRUE(rests->waitForAsked(2)) << "the worker removed the finished task and pauses";
    EXPECT_TRUE(queue.push(std::make_shared<RecordingTask>("same", timeline)));
    rests->allowAll();
    ASSERT_TRUE(timeline.waitFor(6));
    EXPECT_EQ(timeline.names(),
              (std::vector<std::string>{"same:exec", "same:done", "other:exec", "other:done", "same:exec", "same:done"}));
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
    rests->allowAll();
    gate.release(); // the killed task now ends
    ASSERT_TRUE(timeline.waitFor(6));
    EXPECT_EQ(running->kills, 2);
    EXPECT_EQ(timeline.names(),
              (std::vector<std::string>{"run:exec", "run:kill", "run:kill", "run:done", "keep:exec", "keep:done"}));
}

TEST_F(TaskQueueTest, CancelDuringTheWorkersPauseKillsBeforeExecStillRuns)
{
    auto first = std::make_shared<RecordingTask>("first", timeline);
    auto second = std::make_shared<RecordingTask>("second", timeline);
    ASSERT_TRUE(queue.push(first));
    ASSERT_TRUE(queue.push(second));
    ASSERT_TRUE(rests->waitForAsked(2)) << "first is removed; the worker pauses before second";
    queue.cancel("second");
    rests->allowAll();
    ASSERT_TRUE(timeline.waitFor(5));
    EXPECT_EQ(timeline.names(),
              (std::vector<std::string>{"first:exec", "first:done", "second:kill", "second:exec", "second:done"}));
}

TEST_F(TaskQueueTest, CancelOnAnEmptyQueueChangesNothing)
{
    queue.cancel("missing");
    EXPECT_TRUE(queue.push(std::make_shared<RecordingTask>("missing", timeline)));
    EXPECT_TRUE(timeline.waitFor(2));
    rests->allowAll();
}

namespace {

// A task whose kill ends its work, and whose release the test may hold up:
// its destructor waits for a gate, as a task's clean-up may take a while.
class EndingTask : public TaskQueue::Task
{
public:
    EndingTask(std::string id, Timeline& timeline, Gate* release = nullptr)
        : id(std::move(id)), timeline(timeline), release(release)
    {
    }
    ~EndingTask() override
    {
        if (release)
            release->wait();
        timeline.mark(id + ":released");
    }
    std::string getTaskId() const override { return id; }
    void exec() override
    {
        timeline.mark(id + ":exec");
        ended.wait();
        timeline.mark(id + ":done");
    }
    void kill() override
    {
        timeline.mark(id + ":kill");
        ended.release();
    }

private:
    std::string id;
    Timeline& timeline;
    Gate* release;
    Gate ended;
};

} // namespace

// The end of a program: what a task still does must be over, and the task
// gone, before the objects it uses are destroyed.
TEST_F(TaskQueueTest, StopEndsTheRunningTaskDropsTheWaitingOnesAndWaitsForTheRelease)
{
    Gate release;
    ASSERT_TRUE(queue.push(std::make_shared<EndingTask>("run", timeline, &release)));
    ASSERT_TRUE(queue.push(std::make_shared<EndingTask>("wait", timeline)));
    ASSERT_TRUE(timeline.waitFor(1));

    auto stopped = std::async(std::launch::async,
                              [this] { return queue.stop(steady_clock::now() + seconds(60)); });
    ASSERT_TRUE(timeline.waitFor(4)) << "killed, returned, and the waiting task dropped";
    EXPECT_EQ(stopped.wait_for(milliseconds(200)), std::future_status::timeout)
        << "stop returned while the running task was still being released";
    release.release();
    EXPECT_TRUE(stopped.get());
    std::vector<std::string> names = timeline.names();
    ASSERT_EQ(names.size(), 5u);
    // The dropped task goes while the killed one returns.
    std::sort(names.begin() + 2, names.begin() + 4);
    EXPECT_EQ(names, (std::vector<std::string>{"run:exec", "run:kill", "run:done", "wait:released", "run:released"}));
    EXPECT_FALSE(queue.push(std::make_shared<EndingTask>("late", timeline))) << "a stopped queue takes nothing";
    rests->allowAll();
}

TEST_F(TaskQueueTest, StopOfAnIdleQueueReturnsAtOnceAndOneThatCannotEndGivesUpAtTheDeadline)
{
    auto idleQueue = new TaskQueue(new ThreadPool::Pool(1, milliseconds(0)), milliseconds(0));
    EXPECT_TRUE(idleQueue->stop(steady_clock::now() + seconds(60)));

    Gate gate;
    auto stubborn = std::make_shared<RecordingTask>("stubborn", timeline, &gate);
    ASSERT_TRUE(queue.push(stubborn));
    ASSERT_TRUE(timeline.waitFor(1));
    EXPECT_FALSE(queue.stop(steady_clock::now() + milliseconds(100)));
    gate.release();
    EXPECT_TRUE(queue.stop(steady_clock::now() + seconds(60))) << "a second stop waits on";
    EXPECT_EQ(stubborn->kills, 1);
    EXPECT_EQ(timeline.names(), (std::vector<std::string>{"stubborn:exec", "stubborn:kill", "stubborn:done"}));
    rests->allowAll();
}

// The end of the program stops every queue of the process at once, and
// returns only once each running task has returned and been released: an
// archiver killed at the end must be gone before what it reports to is
// destroyed. A task's release that does not come in time makes it give up
// at the time-out, with the task still held.
TEST_F(TaskQueueTest, StopAllReturnsOnlyOnceTheRunningTaskIsReleased)
{
    Gate release;
    ASSERT_TRUE(queue.push(std::make_shared<EndingTask>("run", timeline, &release)));
    ASSERT_TRUE(timeline.waitFor(1));

    const auto started = steady_clock::now();
    EXPECT_FALSE(TaskQueue::stopAll(milliseconds(200))) << "returned while the task was still being released";
    EXPECT_GE(steady_clock::now() - started, milliseconds(200));
    const std::vector<std::string> names = timeline.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "run:released"), 0);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[1], "run:kill");

    release.release();
    EXPECT_TRUE(TaskQueue::stopAll(seconds(60)));
    EXPECT_EQ(timeline.names(), (std::vector<std::string>{"run:exec", "run:kill", "run:done", "run:released"}));
    EXPECT_FALSE(queue.push(std::make_shared<EndingTask>("late", timeline))) << "a stopped queue takes nothing";
    rests->allowAll();
}
