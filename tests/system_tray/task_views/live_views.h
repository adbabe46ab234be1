#pragma once

#include "asset_records.h"

class CompletedWidget;
class UnderwayWidget;

// Feeds the two task pages from the logged-in session's polled snapshot with
// the shell's own conversion (AssetRecords). The live tests and views_bench
// use it.
namespace LiveViews {

using Rows = AssetRecords;

Rows rowsOf(const protocol::Asset& asset);
// Starts the session's polling with the pages as its receivers.
void follow(UnderwayWidget* underway, CompletedWidget* completed);

} // namespace LiveViews
