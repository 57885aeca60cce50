#include "cli/MemoryAdmission.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Waits for a condition another thread brings about; false when it never comes.
// The condition is what the test waits for, never a guess at how long a thread takes.
template <class Condition>
bool Eventually(Condition condition)
{
    for (int i = 0; i < 3000 && !condition(); ++i)
        std::this_thread::sleep_for(10ms);
    return condition();
}

TEST(MemoryAdmission, DocumentsEnterInTurnWhileTheyFitTogether)
{
    cli::MemoryAdmission admission(100);
    ASSERT_TRUE(admission.Enter(60, nullptr));
    std::atomic<bool> largeIn{false}, smallIn{false};
    std::thread large([&] { largeIn = admission.Enter(50, nullptr); });
    ASSERT_TRUE(Eventually([&] { return admission.Waiting() == 1; }));
    std::thread small([&] { smallIn = admission.Enter(10, nullptr); });
    // 60 + 10 would fit, but the larger one asked first: both wait.
    ASSERT_TRUE(Eventually([&] { return admission.Waiting() == 2; }));
    EXPECT_FALSE(largeIn);
    EXPECT_FALSE(smallIn);
    admission.Leave(60);
    EXPECT_TRUE(Eventually([&] { return largeIn && smallIn; }));
    large.join();
    small.join();
    admission.Leave(50);
    admission.Leave(10);

    // More than the whole budget runs alone.
    EXPECT_TRUE(admission.Enter(500, nullptr));
    admission.Leave(500);
}

// What a document read for its estimate is let go of before it waits for room, and only then.
TEST(MemoryAdmission, ADocumentLetsGoOfWhatItHoldsOnlyWhenItHasToWait)
{
    cli::MemoryAdmission admission(100);
    int first = 0;
    ASSERT_TRUE(admission.Enter(60, nullptr, [&] { ++first; }));
    EXPECT_EQ(first, 0);
    std::atomic<int> second{0};
    std::atomic<bool> in{false};
    std::thread waiting([&] { in = admission.Enter(50, nullptr, [&] { ++second; }); });
    ASSERT_TRUE(Eventually([&] { return second == 1 && admission.Waiting() == 1; }));
    EXPECT_FALSE(in);
    admission.Leave(60);
    EXPECT_TRUE(Eventually([&] { return in.load(); }));
    waiting.join();
    EXPECT_EQ(second, 1);
    admission.Leave(50);
}

TEST(MemoryAdmission, AStopLetsNobodyElseIn)
{
    cli::MemoryAdmission admission(100);
    ASSERT_TRUE(admission.Enter(100, nullptr));
    std::atomic<bool> stop{false};
    std::atomic<int> answer{-1};
    std::thread waiting([&] { answer = admission.Enter(10, &stop) ? 1 : 0; });
    ASSERT_TRUE(Eventually([&] { return admission.Waiting() == 1; }));
    stop = true;
    EXPECT_TRUE(Eventually([&] { return answer == 0; }));
    waiting.join();
    admission.Leave(100);
    EXPECT_FALSE(admission.Enter(10, &stop));
}

} // namespace
