#include "s3_client.h"

#include "http_exchange.h"
#include "part_digest.h"
#include "timing.h"

#include <algorithm>
#include <cctype>

namespace {

std::string uploadIdQuery(const std::string& uploadId)
{
    return "uploadId=" + S3Address::uriEncode(uploadId);
}

// The MD5 digest in an entity tag, in lower-case hex; empty when the tag is
// no plain MD5 (32 hex digits, quoted or not).
std::string md5OfEntityTag(std::string eTag)
{
    if (eTag.size() == 34 && eTag.front() == '"' && eTag.back() == '"')
        eTag = eTag.substr(1, 32);
    if (eTag.size() != 32 || !std::all_of(eTag.begin(), eTag.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return {};
    std::transform(eTag.begin(), eTag.end(), eTag.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return eTag;
}

// Parts stored encrypted under a key of the storage's key service or of the
// customer get an entity tag that is no digest of their bytes.
bool tagIsNoDigest(const HttpExchange& exchange)
{
    return exchange.header("x-amz-server-side-encryption").rfind("aws:kms", 0) == 0
        || !exchange.header("x-amz-server-side-encryption-customer-algorithm").empty();
}

} // namespace

S3Client::S3Client(S3Address address, std::string region, std::string accessKey, std::string secret)
    : address(std::move(address))
    , signer(std::move(region), std::move(accessKey), std::move(secret))
{
}

void S3Client::prepare(HttpExchange& exchange, const char* method, const std::string& url) const
{
    // The method that is signed is the one sent.
    exchange.setMethod(method);
    exchange.setUrl(url);
    exchange.keepPathAsIs();
    exchange.setConnectTimeout(std::chrono::seconds(30));
    exchange.setStallTimeout(Timing::stallTimeout());
    for (const std::string& header : signer.headers(method, url, QDateTime::currentDateTimeUtc()))
        exchange.addHeader(header);
}

Error S3Client::outcome(HttpExchange& exchange, const Error& sent)
{
    if (sent)
        return sent;
    if (exchange.status() < 200 || exchange.status() > 299 || S3Xml::isError(exchange.body()))
        return S3Xml::errorText(exchange.body(), exchange.status());
    return std::nullopt;
}

Error S3Client::createMultipartUpload(const std::string& key, std::string* uploadId) const
{
    HttpExchange exchange;
    // "uploads=" is the parameter "?uploads" in canonical form.
    prepare(exchange, "POST", address.objectUrl(key, "uploads="));
    exchange.addHeader("Content-Length: 0");
    if (Error error = outcome(exchange, exchange.perform()))
        return error;
    *uploadId = S3Xml::elementText(exchange.body(), "UploadId");
    if (uploadId->empty())
        return std::string("the answer holds no UploadId");
    return std::nullopt;
}

Error S3Client::uploadPart(const std::string& key, const std::string& uploadId, int partNumber, const char* data,
    std::int64_t size, PartDigest& digest, const std::atomic<bool>* cancel, std::string* eTag) const
{
    HttpExchange exchange;
    prepare(exchange, "PUT",
        address.objectUrl(key, "partNumber=" + std::to_string(partNumber) + "&" + uploadIdQuery(uploadId)));
    exchange.setUploadBody(data, size);
    // libcurl would send "Expect: 100-continue" and wait up to a round trip
    // for the answer before every part; a refusal costs at most one part's
    // bytes, and the storage's answer still tells it.
    exchange.addHeader("Expect:");
    if (cancel)
        exchange.setCancelFlag(cancel);
    if (Error error = outcome(exchange, exchange.perform()))
        return error;
    *eTag = exchange.header("ETag");
    if (eTag->empty())
        return std::string("the answer holds no ETag");
    // The entity tag is the MD5 of what the storage stored: a part damaged
    // on its way fails here, and with it the try. The digest is taken while
    // the part is sent, so it is not sent as Content-MD5.
    const std::string stored = md5OfEntityTag(*eTag);
    const std::string sent = digest.hex();
    if (!stored.empty() && stored != sent && !tagIsNoDigest(exchange))
        return "the part was stored with MD5 " + stored + ", not the MD5 " + sent + " of the bytes sent";
    return std::nullopt;
}

Error S3Client::completeMultipartUpload(
    const std::string& key, const std::string& uploadId, const std::vector<CompletedPart>& parts) const
{
    HttpExchange exchange;
    prepare(exchange, "POST", address.objectUrl(key, uploadIdQuery(uploadId)));
    exchange.addHeader("Content-Type: application/xml");
    exchange.setPostBody(S3Xml::completeBody(parts));
    return outcome(exchange, exchange.perform());
}

std::chrono::milliseconds S3Client::abortTimeout()
{
    // The abort after a failed try only tidies up: a storage that does not
    // answer it must not hold the try much longer.
    constexpr std::chrono::milliseconds kAbortLimit(10000);
    return std::min(kAbortLimit, Timing::stallTimeout());
}

Error S3Client::abortMultipartUpload(const std::string& key, const std::string& uploadId) const
{
    HttpExchange exchange;
    prepare(exchange, "DELETE", address.objectUrl(key, uploadIdQuery(uploadId)));
    exchange.setTimeout(abortTimeout());
    return outcome(exchange, exchange.perform());
}
