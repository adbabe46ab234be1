#pragma once

#include "task_entry.h"
#include "underway_task_entry.h"

#include <map>
#include <string>
#include <vector>

class CompletedWidget;
class UnderwayWidget;

namespace protocol {
class Asset;
}

// Feeds the two task pages from the logged-in session's polled snapshot, as
// the shell does: one under-way row per task and camera, one finished task
// per task in states 19 and 21 to 24. The live tests and views_bench use it.
namespace LiveViews {

struct Rows
{
    std::vector<UnderwayTaskEntry> underway;
    std::map<std::string, TaskEntry> completed;
};

Rows rowsOf(const protocol::Asset& asset);
// Starts the session's polling with the pages as its receivers.
void follow(UnderwayWidget* underway, CompletedWidget* completed);

} // namespace LiveViews
