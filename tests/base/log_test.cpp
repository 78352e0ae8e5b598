#include <gtest/gtest.h>

#include <regex>

#include "base/base.h"
#include "support/fixture.h"

namespace {

TEST(Logs, NamesFollowTheTimestampPattern) {
    sp::init_log_names();
    EXPECT_TRUE(std::regex_match(sp::run_log_name(), std::regex(R"(log_\d{4}_\d{2}_\d{2}_\d{2}_\d{2}_\d{2}\.txt)")));
    EXPECT_TRUE(std::regex_match(sp::results_log_name(), std::regex(R"(res_\d{4}_\d{2}_\d{2}_\d{2}_\d{2}_\d{2}\.txt)")));
    EXPECT_EQ(sp::sepline(), std::string(35, '-'));
}

TEST(Logs, FilesAppearWithTheirFirstMessageAndAreAppendedTo) {
    fx::ScratchDir dir(true);
    sp::init_log_names();
    EXPECT_FALSE(std::filesystem::exists(sp::run_log_name()));
    fx::write_file(sp::run_log_name(), "earlier run\n");

    testing::internal::CaptureStdout();
    sp::log_file("only in the file");
    sp::log_warning("two\nlines");
    sp::log_console("only on the console");
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out, "Warning: two\nlines\nonly on the console\n");
    EXPECT_EQ(fx::read_file(sp::run_log_name()), "earlier run\nonly in the file\nWarning: two\nlines\n");
    EXPECT_FALSE(std::filesystem::exists(sp::results_log_name()));
    sp::log_results("a result");
    EXPECT_EQ(fx::read_file(sp::results_log_name()), "a result\n");
}

TEST(LogsDeathTest, ErrorEndsTheProcessAfterTheMessageIsLogged) {
    fx::ScratchDir dir(true);
    sp::init_log_names();
    EXPECT_EXIT(sp::log_error("bad input"), testing::ExitedWithCode(1), "");
    EXPECT_EQ(fx::read_file(sp::run_log_name()), "Error: bad input\n");
}

}  // namespace
