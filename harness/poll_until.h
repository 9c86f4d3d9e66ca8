// Waiting for something another process does: asked again and again until it
// holds or the time is up. The bound only catches a hang.
#pragma once

#include "process.h"

#include <type_traits>
#include <unistd.h>

namespace fv {

// Asks done() until it says so, at most timeout_ms, step_ms apart; done may
// take the milliseconds left, to wait that long itself (step_ms 0). Returns
// whether it said so; it is asked once more at the end, so that a bound
// passed while sleeping is not taken for a no.
template <typename Done>
bool PollUntil(int timeout_ms, int step_ms, Done done)
{
	const double deadline = NowMs() + timeout_ms;
	for (;;) {
		double left = deadline - NowMs();
		bool yes;
		if constexpr (std::is_invocable_v<Done, int>)
			yes = done(left > 0 ? static_cast<int>(left) + 1 : 0);
		else
			yes = done();
		if (yes)
			return true;
		if (left <= 0)
			return false;
		if (step_ms > 0)
			usleep(static_cast<useconds_t>(step_ms) * 1000);
	}
}

} // namespace fv
