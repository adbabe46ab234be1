#include "adv_picture_batch.h"

#include "picture_fetcher.h"

AdvPictureBatch::AdvPictureBatch(const QSize& shown, QObject* parent)
    : QObject(parent)
    , shown(shown)
{
}

void AdvPictureBatch::fetch(const QMap<QString, QString>& adverts)
{
    links = adverts.values();
    outcome = QList<int>();
    for (int position = 0; position < adverts.size(); ++position)
        outcome.append(-1);
    int position = 0;
    for (auto advert = adverts.constBegin(); advert != adverts.constEnd(); ++advert, ++position) {
        if (position == fetchers.size()) {
            auto* fetcher = new PictureFetcher(QStringLiteral("adv_%1").arg(position), this);
            fetcher->setTarget({ shown, Qt::IgnoreAspectRatio, Qt::FastTransformation });
            connect(fetcher, &PictureFetcher::sglFetched, this, [this, position] { settle(position, true); });
            connect(fetcher, &PictureFetcher::sglFailed, this, [this, position] { settle(position, false); });
            fetchers.append(fetcher);
        }
        PictureFetcher* fetcher = fetchers[position];
        // A picture already here for the same address is not fetched again.
        if (fetcher->url() == advert.key() && fetcher->loaded())
            settle(position, true);
        else
            fetcher->setUrl(advert.key());
    }
}

void AdvPictureBatch::settle(int position, bool fetched)
{
    if (position >= outcome.size() || outcome[position] != -1)
        return;
    outcome[position] = fetched ? 1 : 0;
    if (outcome.contains(-1))
        return;
    QList<Picture> pictures;
    for (int i = 0; i < outcome.size(); ++i)
        if (outcome[i] == 1)
            pictures.append({ fetchers[i]->filePath(), links[i], fetchers[i]->picture() });
    emit sglDone(pictures);
}
