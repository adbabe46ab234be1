#pragma once

#include <string>
#include <vector>

// A part of a multipart upload as the storage acknowledged it.
struct CompletedPart
{
    std::string eTag;
    int partNumber = 0;
};

// The XML documents of the multipart-upload calls.
namespace S3Xml {

// The text of the first element with this name, empty when there is none.
std::string elementText(const std::string& xml, const char* name);

// True when the document's root element is <Error>.
bool isError(const std::string& xml);

// "Code: Message" of an error document, followed on the next line by the
// status and the request id.
std::string errorText(const std::string& xml, long status);

// The body of CompleteMultipartUpload for parts in the given order.
std::string completeBody(const std::vector<CompletedPart>& parts);

} // namespace S3Xml
