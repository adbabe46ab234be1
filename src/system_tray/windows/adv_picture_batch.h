#pragma once

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSize>
#include <QString>

class PictureFetcher;

// Fetches the pictures of one set of adverts into the picture cache, one
// file per position ("adv_0", "adv_1", ...), decoded off the GUI thread at the
// size they are shown at, and reports the pictures that arrived once every
// advert has been tried. GUI thread.
class AdvPictureBatch : public QObject
{
    Q_OBJECT

public:
    struct Picture
    {
        QString file;
        QString link;
        QImage image; // at the shown size; null when the answer did not decode
    };

    // shown: the size of the carousel's picture area; the pictures fill it.
    explicit AdvPictureBatch(const QSize& shown, QObject* parent = nullptr);

    // Picture address -> link, in the order of the addresses. A set given
    // while an earlier one is on its way replaces it.
    void fetch(const QMap<QString, QString>& adverts);

signals:
    // The pictures that arrived, in the adverts' order; adverts whose download
    // failed are left out, those that did not decode keep their place.
    void sglDone(const QList<AdvPictureBatch::Picture>& pictures);

private:
    void settle(int position, bool fetched);

    const QSize shown;
    QList<PictureFetcher*> fetchers;
    QStringList links;
    QList<int> outcome; // per position: -1 waiting, 0 failed, 1 fetched
};
