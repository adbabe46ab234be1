#pragma once

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

class PictureFetcher;
namespace ThreadPool {
class Pool;
}

// Fetches the pictures of one set of adverts into the picture cache, one
// file per position ("adv_0", "adv_1", ...), decoded off the GUI thread at the
// size they are shown at, and reports the pictures that arrived once every
// advert has been tried. The adverts are fetched one after the other, so a
// set of any size holds one thread of the pool at a time and the client's
// other pictures (the avatar) never wait behind it. GUI thread.
class AdvPictureBatch : public QObject
{
    Q_OBJECT

public:
    // Twice the carousel's ten dots. Each advert is kept decoded at the
    // carousel's size (about 2 MB), so a set of any length holds at most this
    // many: a service that names more is cut to the first, in address order.
    static constexpr int kMaxAdverts = 20;

    struct Picture
    {
        QString file;
        QString link;
        QImage image; // at the shown size; null when the answer did not decode
    };

    // shown: the size of the carousel's picture area; the pictures fill it.
    explicit AdvPictureBatch(const QSize& shown, QObject* parent = nullptr);

    // The pool the fetches run on; by default the process's.
    void setPool(ThreadPool::Pool* pool);

    // Picture address -> link, in the order of the addresses. A set given
    // while an earlier one is on its way replaces it.
    void fetch(const QMap<QString, QString>& adverts);

signals:
    // The pictures that arrived, in the adverts' order; adverts whose download
    // failed are left out, those that did not decode keep their place.
    void sglDone(const QList<AdvPictureBatch::Picture>& pictures);
    // An advert already reported came out of a later try of its decode (its
    // first was stopped for its time).
    void sglRedecoded(const AdvPictureBatch::Picture& picture);

private:
    PictureFetcher* fetcherAt(int position);
    // Starts the next advert's fetch, or reports the set once all are tried.
    void advance();
    void settled(int position);

    const QSize shown;
    ThreadPool::Pool* pool = nullptr;
    QList<PictureFetcher*> fetchers;
    QStringList addresses;
    QStringList links;
    QList<bool> fetched; // per position tried so far
    bool advancing = false;
};
