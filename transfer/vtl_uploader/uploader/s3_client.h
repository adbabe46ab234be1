#pragma once

#include "error.h"
#include "s3_address.h"
#include "s3_signer.h"
#include "s3_xml.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class HttpExchange;
class PartDigest;

// The storage client of one try: the multipart-upload calls of S3 on one
// bucket, signed with AWS Signature V4. Safe to use from several
// threads at once. Every request fails once nothing has moved for the stall
// time-out (Timing::stallTimeout), so a silent storage ends the try.
class S3Client
{
public:
    S3Client(S3Address address, std::string region, std::string accessKey, std::string secret);

    Error createMultipartUpload(const std::string& key, std::string* uploadId) const;
    // An answer whose entity tag is an MD5 other than digest's fails the
    // part.
    Error uploadPart(const std::string& key, const std::string& uploadId, int partNumber, const char* data,
        std::int64_t size, PartDigest& digest, const std::atomic<bool>* cancel, std::string* eTag) const;
    Error completeMultipartUpload(
        const std::string& key, const std::string& uploadId, const std::vector<CompletedPart>& parts) const;
    Error abortMultipartUpload(const std::string& key, const std::string& uploadId) const;
    // The limit of the whole abort: 10 s, or the stall time-out when that is
    // shorter.
    static std::chrono::milliseconds abortTimeout();

private:
    void prepare(HttpExchange& exchange, const char* method, const std::string& url) const;
    // The error of an exchange: no answer, a status other than 2xx, or an
    // <Error> document (CompleteMultipartUpload may fail after a 200).
    static Error outcome(HttpExchange& exchange, const Error& sent);

    const S3Address address;
    const S3Signer signer;
};
