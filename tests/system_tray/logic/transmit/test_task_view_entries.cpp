/*
 * Pins down how the rows of the underway and completed task lists sort, compare equal and show
 * their status. Small builders fill only the fields a case needs, and the tests sort or compare
 * the rows and read the order back from the task ids. An underway row holds both a task and an
 * upload, and its kind tells which one it stands for: 1 for a service row, 0 for a local one.
 */
#include "completed_task_entry.h"
#include "underway_task_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

UnderwayTaskEntry serviceRow(const char* taskId, int64_t started, const char* camera = "")
{
    UnderwayTaskEntry row;
    row.kind = 1;
    row.task.taskId = taskId;
    row.task.startTimestamp = started;
    row.task.camera = camera;
    return row;
}

// Goes through fromUpload, so kind and the task fields come from the code under test and are not
// set by hand.
UnderwayTaskEntry localRow(const char* id, const char* submitTime)
{
    transmit::UploadEntry upload;
    upload.id = id;
    upload.maxName = "scene.max";
    upload.cameraNames = "Camera001,Camera002";
    upload.submitTime = submitTime;
    upload.state = 4;
    return UnderwayTaskEntry::fromUpload(upload);
}

CompletedTaskEntry completedRow(const char* taskId, int64_t completed)
{
    CompletedTaskEntry row;
    row.task.taskId = taskId;
    row.task.completedTimestamp = completed;
    return row;
}

} // namespace

TEST(UnderwayTaskEntry, ServiceRowsListTheLatestStartFirstAndUnstartedLast)
{
    // Start 0 means not started, so 5, 0, 9 must come out as 9, 5, 0.
    std::vector<UnderwayTaskEntry> rows { serviceRow("a", 5), serviceRow("b", 0), serviceRow("c", 9) };
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows[0].task.taskId, "c");
    EXPECT_EQ(rows[1].task.taskId, "a");
    EXPECT_EQ(rows[2].task.taskId, "b");
}

TEST(UnderwayTaskEntry, LocalRowsCompareByTheirSubmitTextAlone)
{
    // The text has no year: the last day of December reads as the newer one.
    EXPECT_TRUE(localRow("x", "12-31 23:59:59") < localRow("y", "01-01 00:00:05"));
    EXPECT_FALSE(localRow("y", "01-01 00:00:05") < localRow("x", "12-31 23:59:59"));
}

TEST(UnderwayTaskEntry, MixedRowsSortByAStrictWeakOrderWithLocalRowsFirst)
{
    std::vector<UnderwayTaskEntry> rows;
    for (int i = 0; i < 200; ++i) {
        // The remainder gives starts from 0 to 16, so many service rows tie and some are
        // unstarted.
        rows.push_back(serviceRow("s", i % 17));
        rows.push_back(localRow("l", i % 2 ? "03-01 10:00:00" : "03-02 10:00:00"));
    }
    // std::sort has undefined behaviour with an inconsistent comparison, so every pair of the 400
    // rows is checked before sorting.
    for (const auto& a : rows) {
        EXPECT_FALSE(a < a);
        for (const auto& b : rows)
            EXPECT_FALSE(a < b && b < a);
    }
    std::sort(rows.begin(), rows.end());
    // Half of the 400 rows are local, so exactly the first 200 must have kind 0.
    EXPECT_TRUE(std::all_of(rows.begin(), rows.begin() + 200, [](const auto& row) { return row.kind == 0; }));
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
}

TEST(UnderwayTaskEntry, RowsOfOneTaskAreEqualAndADefaultRowIsEmpty)
{
    auto first = serviceRow("task-1", 5, "Camera001");
    // Camera and checked differ from the first row on purpose: equality must ignore both.
    auto second = serviceRow("task-1", 5, "Camera002");
    second.checked = true;
    EXPECT_TRUE(first == second);
    EXPECT_FALSE(first == serviceRow("task-2", 5));

    const UnderwayTaskEntry none;
    EXPECT_EQ(none.kind, 0);
    EXPECT_FALSE(none.checked);
    EXPECT_TRUE(none.task.taskId.empty());
    // Both ids are empty, which is enough for equality although the local row has a scene name and
    // cameras.
    EXPECT_TRUE(none == localRow("", "01-01 00:00:00"));
}

TEST(UnderwayTaskEntry, ALocalRowMirrorsItsJobAndShowsTheJobsStatus)
{
    const auto row = localRow("0123456789abcdef0123456789abcdef", "05-06 07:08:09");
    EXPECT_EQ(row.kind, 0);
    EXPECT_EQ(row.task.taskId, row.upload.id);
    EXPECT_EQ(row.task.taskName, "scene.max");
    EXPECT_EQ(row.task.camera, "Camera001,Camera002");
    // The job's state 4 stays in upload; the task's own state is left at 0.
    EXPECT_EQ(row.task.state, 0);
    EXPECT_EQ(row.task.startTimestamp, 0);
    EXPECT_EQ(row.statusDisplayEntry().text, row.upload.statusDisplayEntry().text);

    // Both halves carry a state here, so the text shows that a service row reads its task and not
    // its upload.
    auto service = serviceRow("t", 1);
    service.task.state = 18;
    service.upload.state = 4;
    EXPECT_EQ(service.statusDisplayEntry().text, service.task.statusDisplayEntry().text);
}

TEST(CompletedTaskEntry, TheLatestCompletionComesFirst)
{
    // A completion time of -1 sorts after every real one: 9, 5, -1.
    std::vector<CompletedTaskEntry> rows { completedRow("a", 5), completedRow("b", 9), completedRow("c", -1) };
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows[0].task.taskId, "b");
    EXPECT_EQ(rows[1].task.taskId, "a");
    EXPECT_EQ(rows[2].task.taskId, "c");
}
