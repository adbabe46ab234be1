#pragma once

#include <QDateTime>

#include <string>
#include <vector>

// AWS Signature V4 for the storage's requests, with the payload unsigned
// (as the header "x-amz-content-sha256: UNSIGNED-PAYLOAD" says). It signs the
// host and the two x-amz headers only, so that the request may carry others
// (or leave out ones libcurl would add, such as "Expect") unsigned.
class S3Signer
{
public:
    S3Signer(std::string region, std::string accessKey, std::string secret);

    // The headers that make a request signed: "Host", "x-amz-date",
    // "x-amz-content-sha256" and "Authorization", as "Name: value" lines.
    // url is as sent: already URI-encoded, its query parameters in order.
    std::vector<std::string> headers(const std::string& method, const std::string& url, const QDateTime& now) const;

private:
    const std::string region;
    const std::string accessKey;
    const std::string secret;
};
