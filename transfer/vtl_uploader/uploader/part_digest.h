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

// One part's MD5. The background (PartDigests) takes it while the part waits
// for a worker and is sent; whoever needs it first and finds it unfinished
// takes it on the spot.
class PartDigest
{
public:
    // late: raised when the owner had to take the digest itself.
    PartDigest(const std::shared_ptr<char[]>& body, std::int64_t size,
        std::shared_ptr<std::atomic<bool>> late = nullptr);

    // The MD5 of the part in lower-case hex. The caller holds the part's
    // bytes. Once this has returned, the background lets them go at its
    // next piece at the latest.
    std::string hex();
    // The digest is not wanted: the background stops at its next piece.
    void abandon() { wanted.store(false, std::memory_order_relaxed); }
    // True once the whole digest is known.
    bool ready() const { return done.load(std::memory_order_acquire); }
    // Takes the whole digest on the calling thread.
    void takeNow();

private:
    friend class PartDigests;
    // Digests the part unless it is no longer wanted or the background
    // stops; run by the background.
    void takeInBackground(const std::atomic<bool>& stopping);
    void finish(std::string digest);

    // Held weakly: a part that nobody sends any more is not kept for its
    // digest.
    const std::weak_ptr<char[]> body;
    const char* const data;
    const std::int64_t size;
    const std::shared_ptr<std::atomic<bool>> late;
    std::atomic<bool> wanted { true };
    std::atomic<bool> done { false };
    std::string result;
};

// Takes the parts' digests off the threads that send them.
//
// Taken at normal priority beside the upload, the digests held every part
// back by a fifth: they sat on the cores where the storage's and libcurl's
// threads were woken. One background thread in the idle scheduling class
// takes them instead; it gives way at once and uses only a core nothing else
// wants. When every core is busy it gets no time, and a part's worker would
// find its digest unfinished and take it after the answer, holding the part
// back again. So once that has happened, the reading thread takes the next
// kOwnDigests digests as it reads the parts, as it would without a
// background, and then tries the background again.
class PartDigests
{
public:
    static constexpr int kOwnDigests = 16;

    // threads: 0 takes every digest on the reading thread.
    explicit PartDigests(int threads = 1);
    // Leaves what is queued or under way and joins the thread.
    ~PartDigests();

    PartDigests(const PartDigests&) = delete;
    PartDigests& operator=(const PartDigests&) = delete;

    // The digest of a part just read: queued for the background, or taken
    // here when the background has been late.
    std::shared_ptr<PartDigest> start(const std::shared_ptr<char[]>& body, std::int64_t size);

private:
    void work();

    const std::shared_ptr<std::atomic<bool>> late = std::make_shared<std::atomic<bool>>(false);
    int ownLeft = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<PartDigest>> queued;
    std::atomic<bool> stopping { false };
    std::vector<std::thread> threads;
};
