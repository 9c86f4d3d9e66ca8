/*
 * Counts calls and sleeps inside the condition to pin down when PollUntil asks again and what time
 * left it passes.
 */
#include "poll_until.h"

#include <gtest/gtest.h>

namespace fv {
namespace {

TEST(PollUntil, AsksUntilDoneAndOnceMoreAtTheBound)
{
	int asked = 0;
	EXPECT_TRUE(PollUntil(10000, 1, [&] { return ++asked == 3; }));
	EXPECT_EQ(asked, 3);
	asked = 0;
	EXPECT_FALSE(PollUntil(0, 1, [&] { return ++asked > 1; }));
	EXPECT_EQ(asked, 1);
	// A bound already passed while the first answer was awaited.
	asked = 0;
	EXPECT_TRUE(PollUntil(5, 0, [&](int left) {
		// The first call sleeps 20 ms against a 5 ms bound, so success needs a second call given
		// 0.
		if (++asked == 1)
			usleep(20000);
		return asked == 2 && left == 0;
	}));
}

TEST(PollUntil, GivesWhatIsLeft)
{
	int first = -1;
	EXPECT_FALSE(PollUntil(200, 0, [&](int left) {
		if (first < 0)
			first = left;
		usleep(static_cast<useconds_t>(left) * 1000);
		return false;
	}));
	EXPECT_GT(first, 0);
	EXPECT_LE(first, 201);
}

} // namespace
} // namespace fv
