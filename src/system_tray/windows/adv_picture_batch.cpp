#include "adv_picture_batch.h"

#include "picture_fetcher.h"

#include <glog/logging.h>

AdvPictureBatch::AdvPictureBatch(const QSize& shown, QObject* parent)
    : QObject(parent)
    , shown(shown)
{
}

void AdvPictureBatch::setPool(ThreadPool::Pool* value)
{
    pool = value;
    for (PictureFetcher* fetcher : fetchers)
        fetcher->setPool(pool);
}

void AdvPictureBatch::fetch(const QMap<QString, QString>& adverts)
{
    if (adverts.size() > kMaxAdverts)
        LOG(WARNING) << "广告数量 " << adverts.size() << " 超过上限 " << kMaxAdverts << ", 只显示前 " << kMaxAdverts
                     << " 个";
    addresses = adverts.keys().mid(0, kMaxAdverts);
    links = adverts.values().mid(0, kMaxAdverts);
    fetched.clear();
    advance();
}

PictureFetcher* AdvPictureBatch::fetcherAt(int position)
{
    if (position == fetchers.size()) {
        auto* fetcher = new PictureFetcher(QStringLiteral("adv_%1").arg(position), this);
        fetcher->setTarget({ shown, Qt::IgnoreAspectRatio, Qt::FastTransformation, PictureDecoder::Lane::Background });
        if (pool)
            fetcher->setPool(pool);
        connect(fetcher, &PictureFetcher::sglFetched, this, [this, position](const QString& file,
                                                                const QImage& image) {
            if (position < fetched.size() && fetched[position] && !image.isNull())
                emit sglRedecoded({ file, links.value(position), image });
            else
                settled(position);
        });
        connect(fetcher, &PictureFetcher::sglFailed, this, [this, position] { settled(position); });
        fetchers.append(fetcher);
    }
    return fetchers[position];
}

void AdvPictureBatch::advance()
{
    // A fetch that ends at once (an address that is no web address) reports
    // while it starts; the loop takes its outcome instead.
    advancing = true;
    while (fetched.size() < addresses.size()) {
        const int position = fetched.size();
        PictureFetcher* fetcher = fetcherAt(position);
        // A picture already here for the same address is not fetched again.
        if (fetcher->url() != addresses[position] || !fetcher->loaded()) {
            fetcher->setUrl(addresses[position]);
            if (fetcher->inFlight()) {
                advancing = false;
                return;
            }
        }
        fetched.append(fetcher->loaded());
    }
    advancing = false;
    QList<Picture> pictures;
    for (int i = 0; i < fetched.size(); ++i)
        if (fetched[i])
            pictures.append({ fetchers[i]->filePath(), links[i], fetchers[i]->picture() });
    emit sglDone(pictures);
}

void AdvPictureBatch::settled(int position)
{
    // Only the advert on its way counts; a fetcher of an earlier set that
    // comes back late is taken when its position's turn comes.
    if (advancing || position != fetched.size() || position >= addresses.size())
        return;
    fetched.append(fetchers[position]->loaded());
    advance();
}
