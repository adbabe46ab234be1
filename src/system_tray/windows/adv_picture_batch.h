#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

class PictureFetcher;

// Fetches the pictures of one set of adverts into the picture cache, one
// file per position ("adv_0", "adv_1", ...), and reports the pictures that
// arrived once every advert has been tried. GUI thread.
class AdvPictureBatch : public QObject
{
    Q_OBJECT

public:
    using Picture = QPair<QString, QString>; // local file -> link

    explicit AdvPictureBatch(QObject* parent = nullptr);

    // Picture address -> link, in the order of the addresses. A set given
    // while an earlier one is on its way replaces it.
    void fetch(const QMap<QString, QString>& adverts);

signals:
    // The pictures that arrived, in the adverts' order; adverts that failed are left out.
    void sglDone(const QList<AdvPictureBatch::Picture>& pictures);

private:
    void settle(int position, bool fetched);

    QList<PictureFetcher*> fetchers;
    QStringList links;
    QList<int> outcome; // per position: -1 waiting, 0 failed, 1 fetched
};
