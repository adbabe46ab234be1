#pragma once

#include "session_world.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class QTimer;
class QWidget;

// Skins and pictures in memory; the windows' waits as the test sets them.
class PromoTest : public ::testing::Test
{
protected:
    void SetUp() override;
};

// A render service stand-in with the client's own session logged in to it.
class LoggedInWorld
{
public:
    explicit LoggedInWorld(const SessionWorld::Tune& tune = {});
    SessionWorld& world() { return *standin; }

private:
    std::unique_ptr<SessionWorld> standin;
};

// Answers every modal window that opens while it lives: notes what it showed
// (the class, then the texts of the named labels) and presses its "btnOk".
class ModalAnswerer : public QObject
{
public:
    struct Seen
    {
        QString className;
        QStringList texts; // labTitle, then labContent or labResult and labResultSub
    };

    // Runs just before the press, with the window on show.
    explicit ModalAnswerer(std::function<void(QWidget*)> onShown = {});
    ~ModalAnswerer() override;

    const QList<Seen>& seen() const { return shown; }
    // Waits until count windows have been answered.
    bool waitFor(int count);

private:
    void look();

    QTimer* timer;
    QList<Seen> shown;
    std::function<void(QWidget*)> onShown;
};

// Collects the links the desktop is asked to open, for every scheme that the
// client could hand over.
class OpenedLinks : public QObject
{
    Q_OBJECT

public:
    OpenedLinks();
    ~OpenedLinks() override;
    const QList<QUrl>& links() const { return opened; }

public slots:
    void open(const QUrl& url) { opened.append(url); }

private:
    QList<QUrl> opened;
};

// The named child of the window, failing the test when it is missing.
template <typename T> T* child(QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}
