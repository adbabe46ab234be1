/*
 * Turns an endpoint and a bucket name into one base URL, then forms object URLs by appending the
 * encoded key and a ready-made query. Parsing chooses between the bucket in the host and the
 * bucket in the path; base holds it either way, so objectUrl needs no case distinction. It relies
 * on a parse that returned true.
 */
#include "s3_address.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

bool isAddressHost(const QString& host)
{
    static const QRegularExpression ipv4(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    return host.contains(':') || ipv4.match(host).hasMatch() || host.compare("localhost", Qt::CaseInsensitive) == 0;
}

bool isHostLabelBucket(const QString& bucket, bool secure)
{
    // One first, 1 to 61 middle and one last character make 3 to 63 in all. Upper case does not
    // match, so such a bucket goes into the path.
    static const QRegularExpression label(QStringLiteral("^[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]$"));
    if (!label.match(bucket).hasMatch() || bucket.contains("..") || isAddressHost(bucket))
        return false;
    // A dotted bucket would not match the storage's wildcard certificate.
    return !(secure && bucket.contains('.'));
}

} // namespace

bool S3Address::parse(const std::string& endpoint, const std::string& bucket, S3Address* address, std::string* error)
{
    QString text = QString::fromStdString(endpoint).trimmed();
    if (!text.contains("://"))
        text.prepend("https://");
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        *error = "invalid endpoint \"" + endpoint + "\"";
        return false;
    }
    if (bucket.empty()) {
        *error = "the bucket name is empty";
        return false;
    }
    const QString host = url.host(QUrl::FullyEncoded);
    const QString qBucket = QString::fromStdString(bucket);
    // Bucket "a.b" goes into the host under http but into the path under https.
    address->byPath = isAddressHost(host) || !isHostLabelBucket(qBucket, scheme == "https");
    // QUrl gives an IPv6 host without its brackets; they must return before a port follows, as in
    // "[::1]:9000".
    QString authority = host.contains(':') ? "[" + host + "]" : host;
    if (!address->byPath)
        authority.prepend(qBucket + ".");
    if (url.port() != -1)
        authority += ":" + QString::number(url.port());
    QString prefix = url.path(QUrl::FullyEncoded);
    // objectUrl puts its own slash before the key, so one left here would be doubled.
    while (prefix.endsWith('/'))
        prefix.chop(1);
    address->base = (scheme + "://" + authority + prefix).toStdString();
    if (address->byPath)
        address->base += "/" + uriEncode(bucket);
    return true;
}

std::string S3Address::objectUrl(const std::string& key, const std::string& query) const
{
    std::string url = base + "/" + uriEncode(key, true);
    if (!query.empty())
        url += "?" + query;
    return url;
}

std::string S3Address::uriEncode(const std::string& text, bool keepSlash)
{
    // "a/b c" becomes "a/b%20c" with keepSlash and "a%2Fb%20c" without.
    return QByteArray::fromStdString(text).toPercentEncoding(keepSlash ? "/" : "").toStdString();
}
