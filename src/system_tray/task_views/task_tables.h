#pragma once

#include "completed_task_entry.h"
#include "table_widget.h"
#include "underway_task_entry.h"

#include <vector>

class QWidget;

// The table mode of the two task views: each view's columns and the cell
// records of its rows.
namespace CompletedTable {

enum Column {
    COL_CgFileName,
    COL_CameraName,
    COL_Status,
    COL_RenderTime,
    COL_DownloadStatus,
    COL_Progress,
    COL_Cost,
    COL_RealCost,
    COL_OperatorDetail,
    COL_OperatorCopyOrder,
    COL_OperatorMore,
};

// The table with its headers and fixed column widths.
TableWidget* create(QWidget* parent);
TableWidget::Rows rows(const std::vector<CompletedTaskEntry>& entries);

} // namespace CompletedTable

namespace UnderwayTable {

enum Column {
    COL_CgFileName,
    COL_CameraName,
    COL_Status,
    COL_StartTime,
    COL_Progress,
    COL_RealTimeCost,
    COL_OperatorDetail,
    COL_OperatorCopyOrder,
    COL_OperatorMore,
};

TableWidget* create(QWidget* parent);
TableWidget::Rows rows(const std::vector<UnderwayTaskEntry>& entries);

} // namespace UnderwayTable

namespace TaskTableClicks {

// The copy column: the id to the clipboard and "复制成功" at the cursor for a second.
void copyWithTip(const QString& taskId);

} // namespace TaskTableClicks
