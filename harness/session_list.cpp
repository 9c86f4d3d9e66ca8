/*
 * Walks the session table in enumerator order and renders each row as text, once as CMake set()
 * lines and once as a Markdown table row.
 */
#include "session_list.h"

#include "session.h"

namespace fv {

std::string SessionsForCMake()
{
	std::string text;
	for (int i = 0; i < kSessionCount; ++i) {
		const SessionKind &k = KindOf(static_cast<SessionName>(i));
		text += std::string("set(FV_SESSION_LABELS_") + k.text + " \"" + k.labels + "\")\n";
		// Rounds up, so the bound in seconds is not shorter than the row's: 1500 ms gives 2499 /
		// 1000 = 2, while 2000 ms stays 2.
		text += std::string("set(FV_SESSION_WINDOW_S_") + k.text + " " + std::to_string((k.window_ms + 999) / 1000) +
		        ")\n";
	}
	return text;
}

namespace {

// What the session can do to the window there, by the calls each bit of Can
// lets; a dash where it offers no window of that kind.
std::string CanCell(const Side &side)
{
	// Keeps a kind of window that is not offered apart from one offered with no bits set, which
	// reads "none".
	if (!side.offered)
		return "—";
	std::string calls;
	for (int bit = 0; bit < kCanBits; ++bit)
		if (side.can & 1u << bit)
			calls += (calls.empty() ? "" : ", ") + std::string(CanCall(static_cast<Can>(1u << bit)));
	return calls.empty() ? "none" : calls;
}

} // namespace

std::string SessionsForDocs()
{
	std::string text = "| Session | What it is | On X | On Wayland | On a console | Scale | Its room to show | Labels |\n"
	                   "|---|---|---|---|---|---|---|---|\n";
	for (int i = 0; i < kSessionCount; ++i) {
		const SessionKind &k = KindOf(static_cast<SessionName>(i));
		std::string labels = k.labels;
		// Resuming at the same index is enough, as the ", " put there holds no semicolon.
		for (size_t at = labels.find(';'); at != std::string::npos; at = labels.find(';', at))
			labels.replace(at, 1, ", ");
		text += std::string("| `") + k.text + "` | " + k.about + " | " + CanCell(k.x) + " | " + CanCell(k.wayland) +
		        " | " + CanCell(k.console) + " | " + std::to_string(k.scale) + " | " +
		        std::to_string(k.window_ms / 1000) + " s |" + (labels.empty() ? " " : " " + labels + " ") + "|\n";
	}
	return text;
}

} // namespace fv
