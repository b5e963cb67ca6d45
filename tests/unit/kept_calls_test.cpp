/*
 * Checks when calls handed to RunOutsideLocks run: at once if the thread holds no lock, otherwise
 * when its last lock is released. Each call appends a letter to a string, so the string shows both
 * the order and the moment. Calls made due by a running kept call join the end of the queue.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared/source/critical_section.h"

using namespace QUARN;

namespace {

TEST(KeptCalls, RunOnlyOnceTheThreadHoldsNoLockAndInTheOrderTheyCameDue) {
    CCriticalSection outer;
    CCriticalSection inner;
    std::string order;
    {
        const CScopedLock first(outer);
        {
            const CScopedLock second(inner);
            RunOutsideLocks([&] { order += 'a'; });
        }
        // Leaving the inner lock leaves the outer one held.
        EXPECT_EQ(order, "");
        EXPECT_TRUE(HoldsRuntimeLock());
        RunOutsideLocks([&] { order += 'b'; });
        order += '-';
    }
    EXPECT_EQ(order, "-ab");
    EXPECT_FALSE(HoldsRuntimeLock());
    RunOutsideLocks([&] { order += 'c'; });
    EXPECT_EQ(order, "-abc");
}

TEST(KeptCalls, ThoseThatAKeptCallMakesDueRunAfterItNotInsideIt) {
    CCriticalSection lock;
    std::string order;
    const auto nested = [&] {
        order += '(';
        {
            const CScopedLock again(lock);
            RunOutsideLocks([&] { order += 'n'; });
        }
        // No lock is held now, and still the call waits for the one that runs.
        RunOutsideLocks([&] { order += 'm'; });
        EXPECT_TRUE(IsRunningKeptCalls());
        order += ')';
    };
    {
        const CScopedLock held(lock);
        RunOutsideLocks(nested);
        RunOutsideLocks([&] { order += 'b'; });
    }
    // The call b was kept before the nested one ran, so it goes ahead of n and m, which nested
    // adds only while it runs.
    EXPECT_EQ(order, "()bnm");
    EXPECT_FALSE(IsRunningKeptCalls());
}

}  // namespace
