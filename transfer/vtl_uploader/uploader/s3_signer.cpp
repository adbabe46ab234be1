/*
 * Computes the AWS Signature V4 headers of a request from its method, URL and time. The URL is cut
 * as plain bytes into host, path and query; the path enters the canonical request unchanged, so it
 * must be sent exactly as given here. The hash of that request goes into the string to sign, which
 * is signed with a key derived from the secret, date and region. The members are const and each
 * call works on locals.
 */
#include "s3_signer.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QLocale>
#include <QMessageAuthenticationCode>

#include <algorithm>

namespace {

QByteArray hmac(const QByteArray& key, const QByteArray& message)
{
    // Qt takes the message first and the key second, the reverse of this helper.
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

// The query in canonical form: parameters sorted, each written "name=value".
QByteArray canonicalQuery(const QByteArray& query)
{
    QList<QByteArray> parameters = query.split('&');
    // Splitting an empty query gives one empty item, which would otherwise become a lone "=".
    parameters.removeAll(QByteArray());
    for (QByteArray& parameter : parameters) {
        if (!parameter.contains('='))
            parameter += '=';
    }
    // "uploadId=x&partNumber=2" becomes "partNumber=2&uploadId=x"; the storage sorts too, so an
    // unsorted query would give another signature.
    std::sort(parameters.begin(), parameters.end());
    return parameters.join('&');
}

} // namespace

S3Signer::S3Signer(std::string region, std::string accessKey, std::string secret)
    : region(std::move(region))
    , accessKey(std::move(accessKey))
    , secret(std::move(secret))
{
}

std::vector<std::string> S3Signer::headers(const std::string& method, const std::string& url, const QDateTime& now) const
{
    const QByteArray address = QByteArray::fromStdString(url);
    // The URL must carry a scheme, as those built by S3Address do; without "://" the cut would
    // land inside the host.
    const int authorityStart = address.indexOf("://") + 3;
    int pathStart = address.indexOf('/', authorityStart);
    if (pathStart < 0)
        pathStart = address.size();
    const QByteArray host = address.mid(authorityStart, pathStart - authorityStart);
    const QByteArray pathAndQuery = address.mid(pathStart);
    const int queryStart = pathAndQuery.indexOf('?');
    QByteArray path = queryStart < 0 ? pathAndQuery : pathAndQuery.left(queryStart);
    if (path.isEmpty())
        path = "/";
    const QByteArray query = queryStart < 0 ? QByteArray() : pathAndQuery.mid(queryStart + 1);

    // In the C locale: the system's may write other digits than 0-9.
    const QDateTime utc = now.toUTC();
    const QByteArray date = QLocale::c().toString(utc, "yyyyMMdd").toLatin1();
    const QByteArray stamp = QLocale::c().toString(utc, "yyyyMMdd'T'HHmmss'Z'").toLatin1();
    const QByteArray payload = "UNSIGNED-PAYLOAD";
    const QByteArray signedHeaders = "host;x-amz-content-sha256;x-amz-date";
    // The header lines must be in the same order as the names in signedHeaders. The double line
    // break ends the last header and adds the empty line that closes the header block.
    const QByteArray canonicalRequest = QByteArray::fromStdString(method) + '\n' + path + '\n' + canonicalQuery(query)
        + '\n' + "host:" + host + '\n' + "x-amz-content-sha256:" + payload + '\n' + "x-amz-date:" + stamp + "\n\n"
        + signedHeaders + '\n' + payload;
    // The date and region here must be the ones the key is derived from below, or the signature
    // does not match.
    const QByteArray scope = date + '/' + QByteArray::fromStdString(region) + "/s3/aws4_request";
    const QByteArray stringToSign = "AWS4-HMAC-SHA256\n" + stamp + '\n' + scope + '\n'
        + QCryptographicHash::hash(canonicalRequest, QCryptographicHash::Sha256).toHex();

    // Each step keys the next with its raw 32 bytes; only the final signature is written in hex.
    QByteArray key = hmac("AWS4" + QByteArray::fromStdString(secret), date);
    key = hmac(key, QByteArray::fromStdString(region));
    key = hmac(key, "s3");
    key = hmac(key, "aws4_request");
    const QByteArray signature = hmac(key, stringToSign).toHex();

    return {
        "Host: " + host.toStdString(),
        "x-amz-date: " + stamp.toStdString(),
        "x-amz-content-sha256: " + payload.toStdString(),
        "Authorization: AWS4-HMAC-SHA256 Credential=" + accessKey + "/" + scope.toStdString()
            + ", SignedHeaders=" + signedHeaders.toStdString() + ", Signature=" + signature.toStdString(),
    };
}
