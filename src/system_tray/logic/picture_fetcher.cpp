/*
 * Fetches a picture on a pool thread and hands the result to the GUI thread, which alone changes
 * the fetcher's state. setUrl leads to start, which posts fetch; its outcome comes back as a
 * queued call to finish, which moves the file into the cache and emits the signal. Each outcome
 * carries the address it was made for, and finish compares it with the current one, since the
 * address may change while a job is out. When a decode ran out of time, decodeLater and
 * decodeAgain repeat the decode alone from the cached file.
 */
#include "picture_fetcher.h"

#include "blocking_http.h"
#include "disk_space_text.h"
#include "picture_cache_room.h"
#include "platform/private_folder.h"
#include "thread_pool.h"

#include <glog/logging.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>
#include <QUrl>

#include <cstdio>
#include <mutex>

namespace {

// A steady clock keeps the retry delay right when the system time is changed.
std::int64_t steadyNow()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A fetch's file until it becomes the picture: "." and the picture's name,
// then this.
const QString kLeftoverSuffix = QStringLiteral(".XXXXXX");

// The files of fetches that a client killed mid-way left in the cache, each
// up to a picture's cap: removed once a process, before its first fetch into
// the folder writes anything there, so none of this process's is taken.
void sweepLeftovers(const QString& dir)
{
    static std::mutex mutex;
    static QSet<QString> swept;
    // Held until the removal is over: another picture's first fetch into the same folder waits
    // here, and so cannot create its temporary file while the sweep is still deleting.
    const std::lock_guard<std::mutex> lock(mutex);
    if (swept.contains(dir))
        return;
    swept.insert(dir);
    // Matches names such as ".user_icon.aB3xYz" but not the finished "user_icon", which has no
    // leading dot. QDir::Hidden is needed because dot files are otherwise left out of the listing
    // on Unix.
    const QStringList leftovers
        = QDir(dir).entryList({ QStringLiteral(".*.??????") }, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& leftover : leftovers)
        QFile::remove(dir + "/" + leftover);
}

bool fetchable(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty()
           && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// Writes the body of a GET into file within the limits; false with a reason
// otherwise.
bool get(const QUrl& url, const PictureFetcher::Limits& limits, int file, QString& error,
    PictureFetcher::Conditional* conditional)
{
    BlockingHttp::Options options;
    options.maxBytes = limits.maxBytes;
    options.timeout = limits.timeout;
    options.paceWindow = limits.paceWindow;
    options.paceBytesPerSecond = limits.paceBytesPerSecond;
    options.diskMargin = limits.diskMargin;
    options.maxRedirects = 5;
    options.bodyFile = file;
    // Remembered for the end of the function: a 304 counts as "unchanged" only if a validator was
    // really sent.
    const bool asked = conditional && conditional->held.any();
    if (asked && !conditional->held.etag.isEmpty())
        options.headers.append("If-None-Match: " + conditional->held.etag);
    else if (asked)
        options.headers.append("If-Modified-Since: " + conditional->held.lastModified);
    const BlockingHttp::Reply reply = BlockingHttp::get(url, options);
    // The particular outcomes are tested before the general failure, and the first that applies
    // supplies the reason.
    if (reply.stopped) {
        error = QStringLiteral("stopped");
        return false;
    }
    if (reply.timedOut) {
        // A stall says only that; a body too slow says by how much.
        error = reply.errorString.startsWith(QStringLiteral("请求超时")) ? QStringLiteral("time-out")
                                                                           : reply.errorString;
        return false;
    }
    if (reply.tooLarge) {
        error = QStringLiteral("size over the cap");
        return false;
    }
    if (reply.refused) {
        // Passed on word for word: fetch gives the error text to DiskSpaceText::tells to decide
        // whether to make room and ask again.
        error = reply.errorString;
        return false;
    }
    if (reply.failed) {
        // errorString repeats the address.
        error = QStringLiteral("network error %1, HTTP status %2").arg(reply.errorCode).arg(reply.httpStatus);
        return false;
    }
    // The address was checked before the request, but up to five redirects may have led elsewhere,
    // so the final one must pass the same test. The body may already be in the file by now; the
    // caller discards it on false.
    if (!fetchable(reply.url)) {
        error = QStringLiteral("redirected away from http");
        return false;
    }
    // Filled in only on success, so after a failure the caller's validators are as they were.
    if (conditional) {
        conditional->unchanged = asked && reply.httpStatus == 304;
        conditional->answered = { reply.etag, reply.lastModified };
    }
    return true;
}

} // namespace

// Jobs hold only a weak reference to the link, never the fetcher itself, so the fetcher can be
// destroyed while a job is out.
PictureFetcher::PictureFetcher(const QString& name, QObject* parent)
    : QObject(parent), name(name), clock(steadyNow), pool(nullptr), link(std::make_shared<Link>(Link{this})),
      decodeTimer(new QTimer(this))
{
    decodeTimer->setSingleShot(true);
    connect(decodeTimer, &QTimer::timeout, this, &PictureFetcher::decodeAgain);
}

PictureFetcher::~PictureFetcher()
{
    // A job still out finds no owner and removes its own file.
    link->owner = nullptr;
}

// start copies the limits and the target into the job, so a change reaches the next fetch and not
// one already out. The retry delays and the number of decode tries are read when they are needed.
void PictureFetcher::setLimits(const Limits& value) { limits = value; }
void PictureFetcher::setClock(const Clock& value) { clock = value; }
void PictureFetcher::setPool(ThreadPool::Pool* value) { pool = value; }
void PictureFetcher::setCacheDir(const QString& dir) { cacheDir = dir; }
void PictureFetcher::setTarget(const PictureDecoder::Target& value) { target = value; }

// Empty when there is no private cache folder; start turns that into a failure.
QString PictureFetcher::filePath() const
{
    const QString dir = cacheDir.isEmpty() ? PrivateFolder::cacheDir(QStringLiteral("pictures")) : cacheDir;
    return dir.isEmpty() ? QString() : dir + "/" + name;
}

// The file must be open, since the body is written through its descriptor.
bool PictureFetcher::download(
    const QString& url, const Limits& limits, QFileDevice& file, QString& error, Conditional* conditional)
{
    const QUrl address(url);
    if (!fetchable(address)) {
        error = QStringLiteral("not an http or https address");
        return false;
    }
    return get(address, limits, file.handle(), error, conditional);
}

QString PictureFetcher::loggable(const QString& url)
{
    return QUrl(url).adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).toString();
}

void PictureFetcher::setUrl(const QString& url)
{
    if (url == current) {
        // With a delay of 60000 ms and a failure at 10000, a call at 69999 does nothing and one at
        // 70000 starts a fetch.
        const bool retryDue = state == State::Failed && clock() - failedAt >= limits.retryDelay.count();
        if (state == State::Idle || retryDue)
            start();
        return;
    }
    // The old picture is dropped at once, so picture() is null until the new address is answered.
    // Stopping the timer and clearing the count keeps the old body's decode tries from carrying
    // over to the new one.
    current = url;
    decoded = QImage();
    state = State::Idle;
    decodeTries = 0;
    decodeTimer->stop();
    start();
}

// Posts at most one job at a time. An address that cannot be fetched fails right here, so
// sglFailed may be emitted before setUrl returns.
void PictureFetcher::start()
{
    if (!fetchable(QUrl(current))) {
        fail(QStringLiteral("not an http or https address"));
        return;
    }
    const QString file = filePath();
    if (file.isEmpty()) {
        fail(QStringLiteral("no private cache folder"));
        return;
    }
    // Set before the test below: finish recognises by InFlight that a newer address waits for the
    // earlier job to end.
    state = State::InFlight;
    if (fetching)
        return;  // started again when the earlier job is back
    fetching = true;

    // The job works on copies alone, because the members belong to the GUI thread and may change
    // or vanish while it runs.
    const std::weak_ptr<Link> weak = link;
    const QString url = current;
    const QString dir = QFileInfo(file).absolutePath();
    const QString fileName = name;
    const Limits jobLimits = limits;
    const PictureDecoder::Target jobTarget = target;
    (pool ? pool : ThreadPool::instance())->post([weak, url, dir, fileName, jobLimits, jobTarget] {
        const Outcome outcome = fetch(url, dir, fileName, jobLimits, jobTarget);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            QFile::remove(outcome.tempFile);
            return;
        }
        // Posted to the application object and not to the fetcher: a call to a deleted receiver
        // would be dropped, and the temporary file would stay behind.
        QMetaObject::invokeMethod(
            app,
            [weak, url, outcome] {
                // The owner is looked up on the GUI thread, where the destructor clears it, so it
                // cannot go away between the test and finish.
                const std::shared_ptr<Link> alive = weak.lock();
                if (alive && alive->owner)
                    alive->owner->finish(url, outcome);
                else if (!outcome.tempFile.isEmpty())
                    QFile::remove(outcome.tempFile);
            },
            Qt::QueuedConnection);
    });
}

// Runs on a pool thread. When the disk is short of room it evicts stale pictures and, if that
// freed anything, empties and rewinds the file before the second download, so that no part of the
// first body remains. There is no third attempt.
PictureFetcher::Outcome PictureFetcher::fetch(const QString& url, const QString& dir, const QString& name,
                                              const Limits& limits, const PictureDecoder::Target& target)
{
    Outcome outcome;
    sweepLeftovers(dir);
    // Created in the picture's own folder so that the later rename stays on one file system. The
    // leading dot hides it from evictStale, which lists no hidden files.
    QTemporaryFile file(dir + "/." + name + kLeftoverSuffix);
    // The file must outlive this object: finish renames it later, or whoever drops the outcome
    // removes it.
    file.setAutoRemove(false);
    if (!file.open()) {
        outcome.error = QStringLiteral("cannot write the cache: ") + file.errorString();
        return outcome;
    }
    // The body goes to the cache as it arrives, and the decode maps the file:
    // the client holds no copy of it. Nothing of a failed one stays.
    bool arrived = download(url, limits, file, outcome.error);
    // Short of room: the pictures an earlier run left (never shown again
    // before they are fetched) give way, and the picture is asked once more.
    if (!arrived && DiskSpaceText::tells(outcome.error.toStdString())
        && PictureCacheRoom::evictStale(dir, name) > 0 && file.resize(0) && file.seek(0))
        arrived = download(url, limits, file, outcome.error);
    if (!arrived) {
        // tempFile stays empty, which is how finish tells a failed fetch.
        file.remove();
        return outcome;
    }
    file.close();
    outcome.tempFile = file.fileName();
    QString decodeError;
    outcome.picture = PictureDecoder::decode(outcome.tempFile, target, decodeError, &outcome.stopped);
    // A body that is no picture (or one over the limits) is still this
    // address's answer: it is kept and shown as nothing, not fetched again.
    if (outcome.picture.isNull())
        LOG(WARNING) << "picture " << name.toStdString() << " from " << loggable(url).toStdString()
                     << " not decoded: " << decodeError.toStdString();
    else
        LOG(INFO) << "picture " << name.toStdString() << " from " << loggable(url).toStdString() << " decoded at "
                  << outcome.picture.width() << " x " << outcome.picture.height();
    return outcome;
}

void PictureFetcher::finish(const QString& fetchedUrl, const Outcome& outcome)
{
    fetching = false;
    // If A is replaced by B while A's job is out, A's file is dropped and B started here. If the
    // address went from A to B and back to A, the answer still fits and is used. A newer address
    // that had already failed is not InFlight, so nothing is started for it.
    if (fetchedUrl != current) {
        QFile::remove(outcome.tempFile);
        if (state == State::InFlight) {
            state = State::Idle;
            start();
        }
        return;
    }
    if (outcome.tempFile.isEmpty()) {
        fail(outcome.error);
        return;
    }
    if (!PictureCacheRoom::replace(QFileInfo(filePath()).absolutePath(), name, outcome.tempFile)) {
        QFile::remove(outcome.tempFile);
        fail(QStringLiteral("cannot replace the cached picture"));
        return;
    }
    // State and picture are set before the signal, so a slot that asks loaded() or picture() gets
    // the new answer.
    state = State::Loaded;
    decoded = outcome.picture;
    // The decode within the fetch counts as the first try.
    decodeTries = 1;
    emit sglFetched(filePath(), decoded);
    if (outcome.stopped)
        decodeLater();
}

void PictureFetcher::decodeLater()
{
    if (decodeTries >= limits.decodeTries) {
        LOG(WARNING) << "picture " << name.toStdString() << " from " << loggable(current).toStdString()
                     << " not decoded in " << decodeTries << " tries, not tried again";
        return;
    }
    // By default the waits are 1, 2 and 4 minutes after tries 1, 2 and 3, and the fourth try is
    // the last. The exponent is capped at 16 so that a large number of tries cannot overflow the
    // shift.
    decodeTimer->start(limits.decodeRetryDelay * (1 << qMin(decodeTries - 1, 16)));
}

// Reads the picture from the cache again without a new download. The state stays Loaded
// throughout, so setUrl with the same address does not start a fetch meanwhile.
void PictureFetcher::decodeAgain()
{
    if (state != State::Loaded || fetching)
        return;
    ++decodeTries;
    const std::weak_ptr<Link> weak = link;
    const QString url = current;
    const QString path = filePath();
    const PictureDecoder::Target jobTarget = target;
    const std::string fileName = name.toStdString();
    const int tries = decodeTries;
    (pool ? pool : ThreadPool::instance())->post([weak, url, path, jobTarget, fileName, tries] {
        QString error;
        bool stopped = false;
        const QImage picture = PictureDecoder::decode(path, jobTarget, error, &stopped);
        if (picture.isNull())
            LOG(WARNING) << "picture " << fileName << " from " << loggable(url).toStdString()
                         << " not decoded again: " << error.toStdString();
        else
            LOG(INFO) << "picture " << fileName << " from " << loggable(url).toStdString() << " decoded at "
                      << picture.width() << " x " << picture.height() << " on try " << tries;
        QCoreApplication* app = QCoreApplication::instance();
        // Unlike in start, there is no temporary file to remove here.
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [weak, url, picture, stopped] {
                const std::shared_ptr<Link> alive = weak.lock();
                PictureFetcher* owner = alive ? alive->owner : nullptr;
                // A new address since, or its body on its way, takes over.
                if (!owner || url != owner->current || owner->state != State::Loaded || owner->fetching)
                    return;
                // A success emits sglFetched a second time for the same address, after the null
                // picture of the first. A decode that failed for a reason other than time is
                // final, since the same bytes would fail again.
                if (!picture.isNull()) {
                    owner->decoded = picture;
                    emit owner->sglFetched(owner->filePath(), picture);
                } else if (stopped) {
                    owner->decodeLater();
                }
            },
            Qt::QueuedConnection);
    });
}

void PictureFetcher::fail(const QString& error)
{
    // No address yet (a page shown before the first snapshot) is not worth a line.
    if (!current.isEmpty())
        LOG(WARNING) << "picture " << name.toStdString() << " not fetched from " << loggable(current).toStdString()
                 << ": " << error.toStdString();
    // State and time are set before the signal: a slot that calls setUrl with the same address at
    // once finds the retry delay running and does not start a fetch from within this one. The
    // picture file already in the cache is left alone.
    state = State::Failed;
    failedAt = clock();
    emit sglFailed();
}
