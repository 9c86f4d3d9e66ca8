// The ways a user ends the program, in each session that offers them: status
// 0, the console text, the closing line.
#include <signal.h>

#include <optional>

#include "session_test.h"

namespace {

using End = bool (*)(fv::Session *, pid_t, std::string *error);

struct Way {
	const char *session;
	const char *name;
	std::optional<fv::Can> needs; // of the session
	End end;
};

std::vector<Way> Ways()
{
	const struct {
		const char *name;
		std::optional<fv::Can> needs;
		End end;
	} ways[] = {
		{"EscapeTyped", fv::Can::kTypeEscape,
		 [](fv::Session *s, pid_t, std::string *e) { return s->TypeEscape(true, e) && s->TypeEscape(false, e); }},
		{"EscapeSentToTheWindow", fv::Can::kSendEscape,
		 [](fv::Session *s, pid_t, std::string *e) { return s->SendEscape(true, e) && s->SendEscape(false, e); }},
		// Pressed and never released: the press alone ends it.
		{"EscapeHeldDown", fv::Can::kTypeEscape,
		 [](fv::Session *s, pid_t, std::string *e) { return s->TypeEscape(true, e); }},
		{"CloseRequest", fv::Can::kCloseRequest, [](fv::Session *s, pid_t, std::string *e) { return s->Close(e); }},
		{"Sigterm", std::nullopt, [](fv::Session *, pid_t pid, std::string *) { return kill(pid, SIGTERM) == 0; }},
	};
	std::vector<Way> rows;
	for (const char *session : {"Xvfb", "Sway", "WestonXwayland", "Kwin", "KwinXwayland", "Mutter", "MutterXwayland"})
		for (const auto &w : ways)
			rows.push_back({session, w.name, w.needs, w.end});
	return rows;
}

using Ending = SessionTest<Way>;

TEST_P(Ending, EndsWithStatusZeroAndTheClosingLine)
{
	ASSERT_NO_FATAL_FAILURE(StartShowing(Options()));
	if (GetParam().needs)
		FV_REQUIRE(*GetParam().needs);
	std::string error;
	ASSERT_TRUE(GetParam().end(session.get(), child.pid, &error)) << error;
	ExpectNormalEnd();
}

INSTANTIATE_TEST_SUITE_P(SessionAndWay, Ending, ::testing::ValuesIn(Ways()), RowName<Way>);

using TitleBarClose = SessionTest<In>;

// The close button of the title bar: the one SDL draws itself through
// libdecor (mutter, on Wayland), or the desktop's own (mutter's frame of an
// X window, KWin's Breeze).
TEST_P(TitleBarClose, EndsWithStatusZeroAndTheClosingLine)
{
	ASSERT_NO_FATAL_FAILURE(StartShowing(Options()));
	std::string cannot = session->CannotClickClose();
	if (!cannot.empty())
		GTEST_SKIP() << cannot;
	std::string error;
	ASSERT_TRUE(session->ClickClose(&error)) << error;
	ExpectNormalEnd();
}

INSTANTIATE_TEST_SUITE_P(Session, TitleBarClose, ::testing::Values(In{"Mutter"}, In{"MutterXwayland"}, In{"KwinBreeze"}), RowName<In>);

} // namespace
