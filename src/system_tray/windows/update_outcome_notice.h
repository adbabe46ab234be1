#pragma once

#include "functions.h"

// What the user is told when an update check ends, wherever it was started:
// nothing new and a failure each get their message box; a fetched update is
// left to the caller, which announces it (the client restarts for it).
class UpdateOutcomeNotice
{
public:
    UpdateOutcomeNotice() = delete;

    // True when an update was fetched; otherwise tells the user and returns false.
    static bool fetched(Functions::UpdateOutcome outcome);
};
