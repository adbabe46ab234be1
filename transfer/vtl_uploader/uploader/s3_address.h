#pragma once

#include <string>

// Where the objects of one bucket live. The bucket goes into the host name
// where its name allows, as S3 clients do by default; endpoints that name a
// host by address or as "localhost", and bucket names that are no valid host
// label (or hold dots under https), are addressed by path instead.
class S3Address
{
public:
    // endpoint: a host, optionally with scheme ("http://", "https://"; https
    // when absent), port and path prefix. False with a reason when it is none.
    static bool parse(const std::string& endpoint, const std::string& bucket, S3Address* address, std::string* error);

    // The address of an object; query is appended as written after "?".
    std::string objectUrl(const std::string& key, const std::string& query = std::string()) const;
    bool pathStyle() const { return byPath; }

    // S3's URI encoding: everything but A-Z a-z 0-9 - . _ ~ becomes %XX.
    static std::string uriEncode(const std::string& text, bool keepSlash = false);

private:
    std::string base; // scheme://host[:port][/prefix][/bucket]
    bool byPath = false;
};
