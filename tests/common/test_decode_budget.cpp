#include "decode_budget.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Takes a share on a thread of its own and holds it until told to go.
class Taker
{
public:
    Taker(DecodeBudget& budget, qint64 bytes)
        : thread([this, &budget, bytes] {
            DecodeBudget::Share share(budget, bytes);
            holding = true;
            while (!release)
                std::this_thread::yield();
        })
    {
    }
    ~Taker()
    {
        release = true;
        thread.join();
    }

    std::atomic<bool> holding { false };
    std::atomic<bool> release { false };

private:
    std::thread thread;
};

// Shares that fit run together; one that does not waits until enough comes
// back; one larger than the whole waits to run alone and counts as the whole.
TEST(DecodeBudget, ASharePassesOnlyWhenItFitsBesideTheOthers)
{
    DecodeBudget budget(100);
    auto first = std::make_unique<Taker>(budget, 40);
    auto second = std::make_unique<Taker>(budget, 40);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return first->holding && second->holding; }));
    EXPECT_EQ(budget.inUse(), 80);

    auto third = std::make_unique<Taker>(budget, 40);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return budget.waiting() == 1; }));
    EXPECT_FALSE(third->holding);
    first.reset();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return bool(third->holding); }));
    EXPECT_EQ(budget.inUse(), 80);

    auto huge = std::make_unique<Taker>(budget, 1000);
    ASSERT_TRUE(TestEnv::waitUntil([&] { return budget.waiting() == 1; }));
    second.reset();
    EXPECT_EQ(budget.waiting(), 1) << "ran beside another share";
    third.reset();
    ASSERT_TRUE(TestEnv::waitUntil([&] { return bool(huge->holding); }));
    EXPECT_EQ(budget.inUse(), 100);
    huge.reset();
    EXPECT_EQ(budget.inUse(), 0);
}

} // namespace
