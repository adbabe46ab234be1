#include "live_views.h"

#include "completed_widget.h"
#include "session.h"
#include "underway_widget.h"

namespace LiveViews {

Rows rowsOf(const protocol::Asset& asset)
{
    return AssetRecords::build(asset, Session::getCpuCoreNumberMayCostMap());
}

void follow(UnderwayWidget* underway, CompletedWidget* completed)
{
    Session* session = Session::instance();
    session->setSyncAssetCallback([underway, completed](const protocol::Asset& asset) {
        const Rows rows = rowsOf(asset);
        underway->setTask(rows.underway);
        completed->setTask(rows.completed);
    });
    session->getAsset();
}

} // namespace LiveViews
