#pragma once

#include "session_world.h"
#include "window_test_support.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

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
