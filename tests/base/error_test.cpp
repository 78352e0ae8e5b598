// The input error: its place, its message, and a context said after its key.
#include <gtest/gtest.h>

#include "base/base.h"

namespace {

TEST(InputError, MessageStartsWithItsPlace) {
    struct Case {
        sp::InputPlace place;
        const char* detail;
        const char* message;
    } cases[] = {
        {sp::cell_at("brief.xlsx", "Brief", 19, 4), "the client budget must be a number.",
         "brief.xlsx, sheet \"Brief\", cell D19 (row 19, column 4): the client budget must be a number."},
        {sp::cell_at("plan.xlsx", "TV 1", 3, 28), "bad", "plan.xlsx, sheet \"TV 1\", cell AB3 (row 3, column 28): bad"},
        {sp::config_key("brief.spot_labels"), "is missing.", "config.json: the key \"brief.spot_labels\" is missing."},
    };
    for (const Case& c : cases) {
        const sp::InputError e(c.place, c.detail);
        EXPECT_STREQ(e.what(), c.message);
        ASSERT_TRUE(e.place().has_value());
        EXPECT_EQ(e.place()->row, c.place.row);
        EXPECT_EQ(e.place()->key, c.place.key);
        EXPECT_EQ(e.detail(), c.detail);
    }
    EXPECT_FALSE(sp::InputError("a whole message").place().has_value());
}

TEST(InputError, ContextFollowsTheKey) {
    const sp::InputError e(sp::config_key("col_show"), "must be a whole number.");
    const sp::InputError in_layout = e.with_context("of the plan layout used for TV tv1");
    EXPECT_STREQ(in_layout.what(), "config.json: the key \"col_show\" of the plan layout used for TV tv1 must be a whole number.");
    EXPECT_EQ(in_layout.place()->context, "of the plan layout used for TV tv1");
    // Without a key the context closes the message.
    EXPECT_STREQ(sp::InputError("no key here.").with_context("of the plan layout used for TV tv1").what(),
                 "no key here. (of the plan layout used for TV tv1)");
}

}  // namespace
