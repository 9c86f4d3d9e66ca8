#include "sway.h"
#include "unit_data.h"

#include <gtest/gtest.h>

namespace fv {
namespace {

// get_tree as sway wrote it with the program's windows in it: their pids
// are those of that run.
struct Tree {
	const char *file;
	pid_t focused;
};
const Tree kTrees[] = {
    // The program started, its window not yet mapped: the workspace has the focus.
    {"sway-tree-unmapped.json", -1},
    // Two windows floating, the focus on the one listed last.
    {"sway-tree-two-floating.json", 14968},
    // Three tiled, two of them in a split of their own: the focus on the first of those.
    {"sway-tree-nested.json", 15054},
};

class SwayTree : public ::testing::TestWithParam<Tree> {};

TEST_P(SwayTree, FocusedPidIsTheFocusedWindows)
{
	std::string tree = ReadFile(UnitData(GetParam().file));
	ASSERT_FALSE(tree.empty()) << GetParam().file;
	EXPECT_EQ(FocusedPid(tree), GetParam().focused);
}

INSTANTIATE_TEST_SUITE_P(Trees, SwayTree, ::testing::ValuesIn(kTrees),
                         [](const ::testing::TestParamInfo<Tree> &info) {
	                         return CaseNameOf(info.param.file, "sway-tree-");
                         });

// swaymsg's error, or a reply cut short, is no tree.
TEST(SwayTree, TextThatIsNoTreeHasNoFocus)
{
	EXPECT_EQ(FocusedPid("Error: Unable to connect to /run/sway-ipc.sock"), -1);
	EXPECT_EQ(FocusedPid(R"({"focused": false, "nodes": [{"focused": true, "pid": 12)"), -1);
}

} // namespace
} // namespace fv
