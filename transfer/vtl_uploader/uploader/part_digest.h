#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One part's MD5. Background threads (PartDigests) take it while the part
// waits for a worker and is sent; whoever needs it first and finds it
// unfinished takes it on the spot.
class PartDigest
{
public:
    PartDigest(const std::shared_ptr<char[]>& body, std::int64_t size);

    // The MD5 of the part in lower-case hex. The caller holds the part's
    // bytes. Once this has returned, the background lets them go at its
    // next piece at the latest.
    std::string hex();
    // The digest is not wanted: the background stops at its next piece.
    void abandon() { wanted.store(false, std::memory_order_relaxed); }
    // True once the background has the whole digest.
    bool ready() const { return done.load(std::memory_order_acquire); }

    static std::string md5Hex(const char* data, std::int64_t size);

private:
    friend class PartDigests;
    // Digests the part unless it is no longer wanted or the background
    // stops; run by the background.
    void takeInBackground(const std::atomic<bool>& stopping);

    // Held weakly: a part that nobody sends any more is not kept for its
    // digest.
    const std::weak_ptr<char[]> body;
    const char* const data;
    const std::int64_t size;
    std::atomic<bool> wanted { true };
    std::atomic<bool> done { false };
    std::string result;
};

// The threads that take part digests in the background. They run in the
// idle scheduling class: taken beside the upload at normal priority, the
// digests held every part back by a fifth, because they sat on the cores
// where the storage's and libcurl's threads were woken. In the idle class
// they give way at once and use only cores nothing else wants; where no
// core is free, the parts' own threads take the digests as before.
class PartDigests
{
public:
    explicit PartDigests(int threads);
    // Leaves what is queued or under way and joins the threads.
    ~PartDigests();

    PartDigests(const PartDigests&) = delete;
    PartDigests& operator=(const PartDigests&) = delete;

    std::shared_ptr<PartDigest> start(const std::shared_ptr<char[]>& body, std::int64_t size);

private:
    void work();

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<PartDigest>> queued;
    std::atomic<bool> stopping { false };
    std::vector<std::thread> threads;
};
