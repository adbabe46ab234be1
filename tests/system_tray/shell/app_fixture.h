#pragma once

#include "application.h"
#include "session_world.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

class QDialog;
class QWidget;

// The modal dialog on top, if any. A modal window that is no dialog, laid
// over an open dialog, fails the test and is closed.
QDialog* modalDialogOnTop();

// Answers the next modal dialog that opens: notes its texts, then accepts or
// rejects it. Installed before the call that opens the dialog.
class DialogAnswer
{
public:
    explicit DialogAnswer(bool accept);
    ~DialogAnswer();

    bool answered() const { return !texts.isEmpty(); }
    // Every label text of the dialog, joined by new lines.
    QString text() const { return texts.join('\n'); }

private:
    QStringList texts;
    bool accept;
    class QTimer* timer;
};

// A client object against the render service stand-in, with a fake launcher
// in the application folder that writes its arguments to a file, and the
// periodic job held back.
class AppTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Arguments of every launcher start so far, one start a line.
    QStringList launcherStarts() const;
    void removeLauncher();
    // Logs the session in and runs the client's login handling.
    void logIn();

    std::unique_ptr<SessionWorld> world;
    std::unique_ptr<Application> app;
    Application::Parts parts;
    QString launcherLog;
    int quits = 0; // ends of the event loop asked for
};

bool isShown(QWidget* window);
