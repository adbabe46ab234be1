#pragma once

#include "endless_http_server.h"

#include <QString>

#include <chrono>
#include <vector>

// Answers whose head never ends or ends past any ordinary size, sent as fast
// as the client reads: an endless header line, 100,000 short header lines,
// long header lines without end, interim answers without end, an endless chunk-size line and an endless
// trailer, and a head sent one byte a second.
namespace EndlessHeads {

struct Case
{
    const char* name;
    EndlessHttpServer::Answer answer;
    QString reason; // the failed request's error text
    bool timedOut = false; // ends at the request's time-out, not at a bound
};

std::vector<Case> all();

// One of them by name.
Case named(const char* name);

} // namespace EndlessHeads
