#include "forwarding_page.h"

#include "platform/private_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrlQuery>

namespace {

// The names under which the service's web links carry the account token.
const char* const kTokenKeys[] = { "token", "sessionToken", "session_token" };

bool holdsToken(const QUrlQuery& query)
{
    for (const auto& item : query.queryItems()) {
        for (const char* key : kTokenKeys) {
            if (item.first.compare(QLatin1String(key), Qt::CaseInsensitive) == 0 && !item.second.isEmpty())
                return true;
        }
    }
    return false;
}

void removeOldPages(const QString& folder)
{
    const QDateTime oldest
        = QDateTime::currentDateTimeUtc().addSecs(-std::chrono::seconds(ForwardingPage::keptFor).count());
    for (const QFileInfo& page : QDir(folder).entryInfoList({ QStringLiteral("link-*.html") }, QDir::Files)) {
        if (page.lastModified().toUTC() < oldest)
            QFile::remove(page.filePath());
    }
}

// "vantrel_links" in the private temporary folder; empty, with the reason
// in error, when it cannot be had.
QString pageFolder(QString& error)
{
    const QString root = PrivateFolder::tempRoot();
    if (root.isEmpty()) {
        error = QStringLiteral("没有私有临时文件夹");
        return QString();
    }
    const QString pages = root + QStringLiteral("/vantrel_links");
    return PrivateFolder::ensure(pages, error) ? pages : QString();
}

} // namespace

bool ForwardingPage::needed(const QUrl& link)
{
    if (holdsToken(QUrlQuery(link)))
        return true;
    const QString fragment = link.fragment(QUrl::FullyEncoded);
    const int question = fragment.indexOf(QLatin1Char('?'));
    return question >= 0 && holdsToken(QUrlQuery(fragment.mid(question + 1)));
}

QUrl ForwardingPage::make(const QUrl& link, QString& error)
{
    const QString pages = pageFolder(error);
    if (pages.isEmpty())
        return QUrl();
    removeOldPages(pages);
    // Made new under a name nobody can foresee, mode 0600.
    QTemporaryFile page(pages + QStringLiteral("/link-XXXXXX.html"));
    page.setAutoRemove(false);
    if (!page.open()) {
        error = page.errorString();
        return QUrl();
    }
    // The address is plain ASCII once encoded; escaped, it cannot end the
    // attribute it stands in. A refresh address runs to the end of the
    // attribute, so its own ";" and "=" stay part of it.
    const QString address = QString::fromLatin1(link.toEncoded()).toHtmlEscaped();
    const QByteArray html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
                                           "<meta http-equiv=\"refresh\" content=\"0;url=%1\">\n"
                                           "<title>Vantrel</title></head>\n"
                                           "<body><a href=\"%1\">%1</a></body></html>\n")
                                .arg(address)
                                .toUtf8();
    if (page.write(html) != html.size() || !page.flush()) {
        error = page.errorString();
        page.remove();
        return QUrl();
    }
    page.close();
    return QUrl::fromLocalFile(page.fileName());
}
