#include <gtest/gtest.h>

#include <string_view>

#include "sim/driver/control.h"
#include "support/start_up.h"

namespace {

// With --polling the tests run in polling mode, in which no batch may go to the driver.
class PollingMode : public testing::Environment {
    void SetUp() override {
        quarn_test::UseSettings([](QUARN::COCLDebugSettings& settings) { settings.EnablePollingMode = 1; });
    }
    void TearDown() override { EXPECT_EQ(sim::driver::CountCalls(sim::driver::Call::Render), 0u); }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The simulator runs threads, so a death test must start a fresh process and not just fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (argc > 1 && argv[1] == std::string_view("--polling")) testing::AddGlobalTestEnvironment(new PollingMode);
    return RUN_ALL_TESTS();
}
