#pragma once

#include "picture_decoder.h"

#include <QFileDevice>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace ThreadPool {
class Pool;
}

// Keeps one picture whose address the service sends (avatar, customer-service
// code, advert, preview) in a file of the per-user picture cache. The download
// runs as a job on the thread pool and touches nothing but its own temporary
// file; the GUI thread then renames that file over the picture, but only when
// the address is still the current one.
//
// Only http and https are fetched, with a time-out and a size cap, one fetch at
// a time per picture, the body written to the cache as it arrives; after a
// failure the same address is tried again no sooner than the retry delay. The
// job also decodes the picture at the size its window shows it at, so the GUI
// thread only takes the finished image. A body that does not decode (or a
// picture over the decoder's limits) is fetched all the same: it arrives as a
// null image and its address is not fetched again. GUI thread only.
class PictureFetcher : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        // The heads must arrive within the time-out; a body that keeps
        // arriving is then waited for up to its cap: the time-out bounds a
        // stall, and the body keeps at least the pace over each window.
        std::chrono::milliseconds timeout{std::chrono::seconds(20)};
        std::chrono::milliseconds paceWindow{std::chrono::seconds(20)};
        qint64 paceBytesPerSecond = 64 * 1024;
        qint64 maxBytes = PictureDecoder::kMaxPictureFileBytes;
        // The room of the cache's disk that pictures never take, left to the
        // user's other programs.
        qint64 diskMargin = qint64(64) << 20;
        std::chrono::milliseconds retryDelay{std::chrono::minutes(1)};
        // After a decode stopped for its time: the wait before the next try,
        // doubled for each, and the tries in all.
        std::chrono::milliseconds decodeRetryDelay{std::chrono::minutes(1)};
        int decodeTries = 4;
    };
    // Milliseconds on a steady clock.
    using Clock = std::function<std::int64_t()>;

    // name: the picture's file name in the cache ("user_icon", "qr_customer", "adv_0").
    explicit PictureFetcher(const QString& name, QObject* parent = nullptr);
    ~PictureFetcher() override;

    void setLimits(const Limits& limits);
    void setClock(const Clock& clock);
    void setPool(ThreadPool::Pool* pool);
    // Defaults to the per-user folder "<cache>/VTL/pictures".
    void setCacheDir(const QString& dir);
    // The size the picture is decoded at; by default its own.
    void setTarget(const PictureDecoder::Target& target);

    // Makes url the current address and fetches it unless its picture is
    // already here, on its way, or failed less than the retry delay ago.
    // Calling it again with the current address is the retry.
    void setUrl(const QString& url);
    QString url() const { return current; }
    // True when the file holds the current address's answer, a picture or not.
    bool loaded() const { return state == State::Loaded; }
    // True while the current address is on its way.
    bool inFlight() const { return state == State::InFlight; }
    QString filePath() const;
    // The current address's picture at the target size once loaded(); null
    // when its answer did not decode.
    QImage picture() const { return decoded; }

    // For log lines: the address without its query and user part, which may
    // carry a session token.
    static QString loggable(const QString& url);

    // A conditional request: the validators of the body already held, sent
    // (the entity tag, else the date), and those of the answer.
    struct Validators
    {
        QByteArray etag;
        QByteArray lastModified;
        bool any() const { return !etag.isEmpty() || !lastModified.isEmpty(); }
    };
    struct Conditional
    {
        Validators held; // asked with
        Validators answered; // of the body that arrived
        bool unchanged = false; // 304: the body held is current, none came
    };

    // One GET of an http or https address within the limits' time-out, pace
    // and size cap (the retry delay is not used), its body written into the
    // open file as it arrives, on a disk that must have room for it; blocks
    // its caller, meant for pool threads. False with the reason in error; the
    // caller removes what a failed one wrote.
    static bool download(const QString& url, const Limits& limits, QFileDevice& file, QString& error,
        Conditional* conditional = nullptr);

signals:
    // The current address's picture is in path (always filePath()); picture
    // is it decoded at the target size (null when it did not decode).
    void sglFetched(const QString& path, const QImage& picture);
    // The current address could not be fetched; windows show their default picture.
    void sglFailed();

private:
    enum class State { Idle, InFlight, Loaded, Failed };
    struct Outcome
    {
        QString tempFile;  // empty on failure
        QString error;
        QImage picture;
        bool stopped = false;  // the decode was stopped for its time
    };
    struct Link
    {
        PictureFetcher* owner;
    };

    void start();
    void finish(const QString& fetchedUrl, const Outcome& outcome);
    void fail(const QString& error);
    // After a decode stopped for its time: the next try, if any is left.
    void decodeLater();
    void decodeAgain();
    static Outcome fetch(const QString& url, const QString& dir, const QString& name, const Limits& limits,
        const PictureDecoder::Target& target);

    const QString name;
    QString cacheDir;
    Limits limits;
    PictureDecoder::Target target;
    Clock clock;
    ThreadPool::Pool* pool;
    std::shared_ptr<Link> link;

    QString current;
    QImage decoded;
    State state = State::Idle;
    bool fetching = false;  // a job is out, possibly for an earlier address
    std::int64_t failedAt = 0;
    int decodeTries = 0;  // of the current address's body
    QTimer* decodeTimer;
};
