#pragma once

#include "opened_links.h"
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

