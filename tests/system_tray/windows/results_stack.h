#pragma once

#include "pipeline_stack.h"
#include "protocol.pb.h"
#include "task_entry.h"

#include <QString>

#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The pipeline's outside world (s3rver and the render service stand-in) with
// the process's session logged in, whose render simulation moves only when the
// test steps it; the session's snapshot polling runs.
class ResultsStack
{
public:
    bool start(QString& error);
    void stop();

    PipelineStack& pipeline() { return stack; }
    // A reported task of the account, queued.
    QString openTask(const QString& maxName, const QString& renderConfig = QStringLiteral("{}"));
    int taskState(const QString& taskId);
    // Steps the simulation until the task is in the state (at most 20 steps).
    bool stepUntil(const QString& taskId, int state);
    // The finished task as the shell makes it from the snapshot.
    TaskEntry taskEntry(const QString& taskId);
    // The id of the task of that name in the session's snapshot, once it
    // shows one (empty after 20 s).
    QString taskNamed(const QString& taskName);
    // Waits until the session's snapshot shows the task in the state.
    bool snapshotShows(const QString& taskId, int state);

private:
    PipelineStack stack;
    int userId = 0;
};

// A test suite sharing one ResultsStack, with a shown main window that the
// client's dialogs find as the current one.
class ResultsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

public:
    // The stack every suite of the process shares; null when it did not start.
    static ResultsStack* sharedStack();

protected:
    void SetUp() override;
    void TearDown() override;

    static ResultsStack* stack;
    static QString startError;
    std::unique_ptr<QWidget> mainWindow;
};
