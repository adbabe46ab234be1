/*
 * Computes a part's MD5 either on an idle-priority thread or on the thread that needs it.
 * PartDigests::start() queues a digest, a worker takes it in pieces, and hex() returns the
 * finished result or computes its own. A digest that hex() found unfinished raises the shared late
 * flag, which makes start() compute the next ones itself.
 */
#include "part_digest.h"

#include <QCryptographicHash>

#include <algorithm>
#include <optional>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

namespace {

// Between two pieces the background looks whether the digest is still
// wanted.
constexpr std::int64_t kPiece = 256 * 1024;

// The MD5 in lower-case hex, piece by piece; nothing when keepGoing, asked
// before each piece, says to stop.
template <typename KeepGoing>
std::optional<std::string> md5Hex(const char* data, std::int64_t size, KeepGoing keepGoing)
{
    QCryptographicHash digest(QCryptographicHash::Md5);
    for (std::int64_t offset = 0; offset < size; offset += kPiece) {
        if (!keepGoing())
            return std::nullopt;
        // A last piece may be shorter: 600 KiB is added as 256, 256 and 88 KiB.
        digest.addData(data + offset, int(std::min(kPiece, size - offset)));
    }
    return digest.result().toHex().toStdString();
}

std::string md5Hex(const char* data, std::int64_t size)
{
    return *md5Hex(data, size, [] { return true; });
}

void enterIdleClass()
{
#ifdef __linux__
    // Lowering its own class needs no privilege; a thread left at normal
    // priority still digests correctly, only with more cost to the upload.
    sched_param param {};
    // SCHED_IDLE accepts only static priority 0, which the zeroed param supplies.
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
#endif
}

} // namespace

PartDigest::PartDigest(
    const std::shared_ptr<char[]>& body, std::int64_t size, std::shared_ptr<std::atomic<bool>> late)
    : body(body)
    , data(body.get())
    , size(size)
    , late(std::move(late))
{
}

std::string PartDigest::hex()
{
    abandon();
    if (done.load(std::memory_order_acquire))
        return result;
    if (late)
        late->store(true, std::memory_order_relaxed);
    // Returned without being stored in result, which the background may still be writing if it was
    // on its last piece.
    return md5Hex(data, size);
}

void PartDigest::takeNow()
{
    finish(md5Hex(data, size));
}

void PartDigest::finish(std::string digest)
{
    result = std::move(digest);
    // The release pairs with the acquire in hex() and ready(): whoever sees done also sees the
    // whole result.
    done.store(true, std::memory_order_release);
}

void PartDigest::takeInBackground(const std::atomic<bool>& stopping)
{
    // Holds the bytes for the whole digest; if the last owner has already let them go, the digest
    // stays unfinished.
    const std::shared_ptr<char[]> bytes = body.lock();
    if (!bytes)
        return;
    std::optional<std::string> digest = md5Hex(bytes.get(), size, [this, &stopping] {
        return wanted.load(std::memory_order_relaxed) && !stopping.load(std::memory_order_relaxed);
    });
    if (digest)
        finish(std::move(*digest));
}

PartDigests::PartDigests(int threads)
{
    this->threads.reserve(std::size_t(threads));
    for (int i = 0; i < threads; ++i)
        this->threads.emplace_back([this] { work(); });
}

PartDigests::~PartDigests()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so a worker about to wait cannot miss both the flag and the
        // notification.
        stopping = true;
        queued.clear();
    }
    changed.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}

std::shared_ptr<PartDigest> PartDigests::start(const std::shared_ptr<char[]>& body, std::int64_t size)
{
    auto digest = std::make_shared<PartDigest>(body, size, late);
    // Reading the flag also clears it, and a new late digest restarts the count. With 16, this
    // part and the following 15 are taken here and the next one is queued. ownLeft has no lock, so
    // start() belongs to one thread.
    if (late->exchange(false, std::memory_order_relaxed))
        ownLeft = kOwnDigests;
    if (threads.empty() || ownLeft > 0) {
        if (ownLeft > 0)
            --ownLeft;
        digest->takeNow();
        return digest;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        queued.push_back(digest);
    }
    changed.notify_one();
    return digest;
}

void PartDigests::work()
{
    enterIdleClass();
    for (;;) {
        std::shared_ptr<PartDigest> digest;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return stopping || !queued.empty(); });
            if (stopping)
                return;
            digest = std::move(queued.front());
            queued.pop_front();
        }
        digest->takeInBackground(stopping);
    }
}
