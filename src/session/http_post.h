#pragma once

#include "blocking_http.h"

// The session's requests go through the shared blocking helper and its time-out.
using HttpPost = BlockingHttp;
