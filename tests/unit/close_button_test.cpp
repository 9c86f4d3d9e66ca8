#include "image.h"
#include "unit_data.h"

#include <gtest/gtest.h>

namespace fv {
namespace {

// Title bars as the desktops drew them above the program's window, cropped
// from their outputs to the bar and the window's top rows; the button's
// centre as a user sees it, or -1 where there is none.
struct TitleBar {
	const char *png;
	int x, y;
};
const TitleBar kTitleBars[] = {
    {"title-bar-kwin-breeze.png", 305, 28},     // KWin's Breeze: light, three buttons
    {"title-bar-libdecor-mutter.png", 307, 35}, // on mutter, libdecor's cairo bar SDL draws: dark, three
    {"title-bar-mutter-x.png", 305, 29},        // mutter's frame of an X window: light, rounded, one
    {"title-bar-none-kwin.png", -1, -1},        // KWin with no decoration plugin: none at all
};

class CloseButton : public ::testing::TestWithParam<TitleBar> {};

TEST_P(CloseButton, IsTheRightmostMarkOfTheBar)
{
	Image image;
	std::string error;
	ASSERT_TRUE(ReadPng(UnitData(GetParam().png), &image, &error)) << error;
	Patch window = LargestFill(image);
	int x = -1, y = -1;
	bool found = CloseButtonAt(image, window.x, window.y, window.width, &x, &y);
	ASSERT_EQ(found, GetParam().x >= 0) << "at " << x << "," << y;
	if (!found)
		return;
	// Anywhere on its glyph, a few pixels across, is the button.
	EXPECT_NEAR(x, GetParam().x, 2);
	EXPECT_NEAR(y, GetParam().y, 2);
}

INSTANTIATE_TEST_SUITE_P(TitleBars, CloseButton, ::testing::ValuesIn(kTitleBars),
                         [](const ::testing::TestParamInfo<TitleBar> &info) {
	                         return CaseNameOf(info.param.png, "title-bar-");
                         });

} // namespace
} // namespace fv
