/*
 * Sends single S3 requests through libcurl, which also does the signing. put() and head() build
 * the address with objectUrl() and pass it to send(), which returns false when no handle can be
 * made or the transfer fails. Otherwise it reports the HTTP status, and both callers accept
 * nothing but 200. Every request gets a curl handle of its own, so calls share only the stored
 * configuration.
 */
#include "object_storage_client.h"

#include <QCryptographicHash>
#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace render_standin {

namespace {

struct UploadSource
{
    const QByteArray* data;
    qint64 offset = 0;
};

// Copies the next piece of the body into curl's buffer and advances the offset. A body of 100000
// bytes with a 65536 byte buffer goes out as 65536 and then 34464 bytes; a further call would
// return 0, which means the end to curl.
size_t readBody(char* buffer, size_t size, size_t count, void* user)
{
    auto* source = static_cast<UploadSource*>(user);
    const qint64 left = source->data->size() - source->offset;
    const qint64 chunk = std::min<qint64>(left, qint64(size * count));
    memcpy(buffer, source->data->constData() + source->offset, size_t(chunk));
    source->offset += chunk;
    return size_t(chunk);
}

// Reports the whole piece as consumed, because a smaller count makes curl abort with a write
// error. Without a callback curl would write the response to standard output.
size_t discardBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

} // namespace

ObjectStorageClient::ObjectStorageClient(const StorageConfig& storage)
    : _storage(storage)
{
    static std::once_flag once;
    // The global set-up belongs to the process, while several clients may be constructed, possibly
    // on different threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString ObjectStorageClient::objectUrl(const QString& bucket, const QString& key) const
{
    // Slashes in the key stay, so "result/7/a b.7z" ends as "result/7/a%20b.7z"; the bucket goes
    // in as it is.
    return _storage.endpoint + '/' + bucket + '/'
        + QString::fromLatin1(QUrl::toPercentEncoding(key, QByteArrayLiteral("/")));
}

bool ObjectStorageClient::send(const QString& method, const QString& url, const QByteArray& body, long& status,
    qint64& length, QString& error) const
{
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        error = "curl_easy_init failed";
        return false;
    }
    const QByteArray address = url.toUtf8();
    const QByteArray signing = ("aws:amz:" + _storage.region + ":s3").toUtf8();
    const QByteArray credentials = (_storage.accessKeyId + ':' + _storage.accessKeySecret).toUtf8();
    // The storage wants the payload's digest among the signed headers.
    const QByteArray digest
        = "x-amz-content-sha256: " + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex();
    // curl does not copy the header list, so it has to live until the transfer is over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
        curl_slist_append(nullptr, digest.constData()), curl_slist_free_all);
    UploadSource source { &body };

    curl_easy_setopt(curl.get(), CURLOPT_URL, address.constData());
    curl_easy_setopt(curl.get(), CURLOPT_AWS_SIGV4, signing.constData());
    curl_easy_setopt(curl.get(), CURLOPT_USERPWD, credentials.constData());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
    // Keeps curl from using signals for its timeouts, which does not go together with several
    // threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discardBody);
    if (method == "PUT") {
        curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, readBody);
        curl_easy_setopt(curl.get(), CURLOPT_READDATA, &source);
        curl_easy_setopt(curl.get(), CURLOPT_INFILESIZE_LARGE, curl_off_t(body.size()));
    } else {
        // Any method other than "PUT" goes out as HEAD.
        curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    }
    const CURLcode result = curl_easy_perform(curl.get());
    // An answer such as 404 still counts as CURLE_OK; judging the status is left to the callers.
    if (result != CURLE_OK) {
        error = QString::fromUtf8(curl_easy_strerror(result));
        return false;
    }
    // The length stays -1 when the answer names none.
    curl_off_t contentLength = -1;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &contentLength);
    length = contentLength;
    return true;
}

bool ObjectStorageClient::put(const QString& bucket, const QString& key, const QByteArray& data, QString& error) const
{
    long status = 0;
    qint64 length = 0;
    if (!send("PUT", objectUrl(bucket, key), data, status, length, error))
        return false;
    if (status != 200) {
        error = QStringLiteral("PUT %1/%2 answered %3").arg(bucket, key).arg(status);
        return false;
    }
    return true;
}

bool ObjectStorageClient::head(const QString& bucket, const QString& key, qint64& size, QString& error) const
{
    long status = 0;
    // size is written even for an answer other than 200, so it only means something when this
    // returns true.
    if (!send("HEAD", objectUrl(bucket, key), QByteArray(), status, size, error))
        return false;
    if (status != 200) {
        error = QStringLiteral("HEAD %1/%2 answered %3").arg(bucket, key).arg(status);
        return false;
    }
    return true;
}

} // namespace render_standin
