#pragma once

#include "status_display_entry.h"

#include <cstdint>
#include <string>

// One task of the service and one of its cameras, as the views show it. Texts
// are UTF-8; the three timestamps are milliseconds since 1970-01-01 UTC.
struct TaskEntry
{
    std::string taskId;
    std::string taskName;
    std::string camera; // the target version for a model conversion
    int32_t renderType = 0; // protocol::RenderType
    int32_t state = 0; // protocol::TaskState
    int64_t createTimestamp = 0;
    int64_t startTimestamp = 0; // 0 when rendering has not started
    int64_t completedTimestamp = 0;
    int64_t fileSize = 0;
    std::string resolution; // "%1 × %2"
    bool renderColorChannel = false;
    bool renderAo = false;
    int32_t irmapRatio = 0;
    int32_t passLimit = 0;
    int32_t timeLimit = 0;
    int32_t noiseLevel = 0;
    int32_t threads = 0;
    float chargerAmount = 0;
    float receivable = 0;
    float costs = 0;
    float realCost = 0;
    int32_t useSeconds = 0;
    std::string vipDiscountDesc;
    std::string ticketInfo;
    float discountAmount = 0;
    std::string resultUrl;
    std::string savedDir;
    bool stopByArrearage = false;
    bool timeExtraLong = false;

    StatusDisplayEntry statusDisplayEntry() const;
};
