/*
 * Writes the session table out as text, one function as CMake `set` lines and the other as a
 * Markdown table. Both walk the enum from 0 to kSessionCount and look each row up with KindOf, so
 * their output follows the table's order.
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
		// Rounded up, so that the bound is no shorter than the window's room: 1500 ms gives 2 s,
		// 2000 ms stays 2.
		text += std::string("set(FV_SESSION_WINDOW_S_") + k.text + " " + std::to_string((k.window_ms + 999) / 1000) +
		        ")\n";
	}
	return text;
}

std::string SessionsForDocs()
{
	std::string text = "| Session | What it is | The program's window | Its room to show | Labels |\n"
	                   "|---|---|---|---|---|\n";
	for (int i = 0; i < kSessionCount; ++i) {
		const SessionKind &k = KindOf(static_cast<SessionName>(i));
		std::string window = k.console.offered                 ? "the whole screen"
		                     : k.x.offered && k.wayland.offered ? "X or Wayland"
		                     : k.x.offered                      ? "X"
		                                                        : "Wayland";
		if (k.scale != 1)
			window += ", at scale " + std::to_string(k.scale);
		std::string labels = k.labels;
		// The search resumes where it replaced, and the new text holds no ';', so it moves on:
		// "a;b" becomes "a, b".
		for (size_t at = labels.find(';'); at != std::string::npos; at = labels.find(';', at))
			labels.replace(at, 1, ", ");
		text += std::string("| `") + k.text + "` | " + k.about + " | " + window + " | " +
		        std::to_string(k.window_ms / 1000) + " s |" + (labels.empty() ? " " : " " + labels + " ") + "|\n";
	}
	return text;
}

} // namespace fv
