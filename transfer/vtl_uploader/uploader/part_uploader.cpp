#include "part_uploader.h"

#include "console.h"

void partUploader::Do()
{
    // A try that already failed needs this part no more.
    if (cancel && cancel->load()) {
        digest->abandon();
        return;
    }
    partUploadResult result;
    std::string eTag;
    result.err = clt->uploadPart(key, uploadId, partNumber, body.get(), bodySize, *digest, cancel, &eTag);
    digest->abandon();
    body.reset();
    // A part cut short because the try already failed is no news.
    if (cancel && cancel->load())
        return;
    if (result.err) {
        Console::line("ERROR UploadPart 失败 分片" + std::to_string(partNumber) + ": " + *result.err);
    } else {
        result.size = bodySize;
        result.part = CompletedPart { eTag, partNumber };
    }
    resultChan->put(std::move(result));
}
