// The process environment behind its lock.
#include "core/environment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

TEST(Environment, ValuesReadBackAndBadNamesChangeNothing) {
    EXPECT_TRUE(QEL::SetEnv("QEL_ENV_TEST", "x y"));
    std::string value;
    EXPECT_TRUE(QEL::GetEnv("QEL_ENV_TEST", value));
    EXPECT_EQ(value, "x y");
    EXPECT_EQ(QEL::GetEnvOr("QEL_ENV_TEST_NONE", "fallback"), "fallback");
    EXPECT_FALSE(QEL::SetEnv("", "v"));
    EXPECT_FALSE(QEL::SetEnv("A=B", "v"));
    EXPECT_FALSE(QEL::GetEnv("A", value));
    bool listed = false;
    for (const std::string& entry : QEL::GetEnvironment()) listed |= entry == "QEL_ENV_TEST=x y";
    EXPECT_TRUE(listed);
    EXPECT_TRUE(QEL::UnsetEnv("QEL_ENV_TEST"));
    EXPECT_FALSE(QEL::GetEnv("QEL_ENV_TEST", value));
}

// Many new names make the system move the environment; readers on other threads stay clean.
TEST(Environment, WritersAndReadersOnSeveralThreadsStayClean) {
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    auto reader = [&] {
        std::string value;
        while (!stop) {
            QEL::GetEnv("PATH", value);
            if (QEL::GetEnvironment().empty()) ADD_FAILURE();
            ++reads;
        }
    };
    std::thread a(reader), b(reader);
    for (int i = 0; i < 500; ++i) QEL::SetEnv("QEL_ENV_GROW_" + std::to_string(i), std::string(i % 50, 'v'));
    stop = true;
    a.join();
    b.join();
    for (int i = 0; i < 500; ++i) QEL::UnsetEnv("QEL_ENV_GROW_" + std::to_string(i));
    EXPECT_GT(reads.load(), 0);
}

}  // namespace
