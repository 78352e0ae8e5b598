// How the server's cores are shared out among the runners that plan
// campaigns at the same time.
#include <gtest/gtest.h>

#include <vector>

#include "serve/serve.h"

namespace {

using sp::serve::core_share;
using Cores = std::vector<int>;

TEST(CoreShare, EachRunnerGetsItsOwnContiguousShare) {
    const Cores eight = {0, 1, 2, 3, 4, 5, 6, 7};
    const Cores odd = {2, 3, 5, 8, 13};  // not every core of the machine
    struct Case {
        Cores cores;
        int runner, runners;
        Cores share;
    } cases[] = {
        {eight, 0, 1, eight},
        {eight, 0, 2, {0, 1, 2, 3}},
        {eight, 1, 2, {4, 5, 6, 7}},
        {eight, 0, 3, {0, 1}},
        {eight, 1, 3, {2, 3, 4}},
        {eight, 2, 3, {5, 6, 7}},
        {odd, 0, 2, {2, 3}},
        {odd, 1, 2, {5, 8, 13}},
        // More runners than cores: one core each, taken in turn.
        {{0, 1}, 0, 3, {0}},
        {{0, 1}, 1, 3, {1}},
        {{0, 1}, 2, 3, {0}},
        {{4}, 1, 2, {4}},
        // Nothing to share, or no such runner.
        {{}, 0, 2, {}},
        {eight, 2, 2, {}},
        {eight, -1, 2, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core_share(c.cores, c.runner, c.runners), c.share) << "runner " << c.runner << " of " << c.runners;
}

TEST(CoreShare, TheSharesCoverEveryCoreOnce) {
    Cores cores;
    for (int c = 0; c < 15; ++c) cores.push_back(c);
    for (int runners = 1; runners <= 15; ++runners) {
        Cores all;
        for (int r = 0; r < runners; ++r) {
            const Cores share = core_share(cores, r, runners);
            EXPECT_GE(share.size(), 15u / static_cast<unsigned>(runners));
            EXPECT_LE(share.size(), 15u / static_cast<unsigned>(runners) + 1);
            all.insert(all.end(), share.begin(), share.end());
        }
        EXPECT_EQ(all, cores) << runners << " runners";
    }
}

}  // namespace
