// The ways a user ends the program, in each session that offers them: status
// 0, the console text, the closing line.
#include <signal.h>

#include "session_test.h"

namespace {

using End = bool (*)(fv::Session *, pid_t, std::string *error);

struct Way : SessionRow {
	End end;
};

// Each way in each session; those a session does not offer are left out.
// Under a runner, on Xvfb and in the arm64 guest alone: on Wayland the
// emulated program's GL costs far more, and it ends the same way.
std::vector<Way> Ways()
{
	const struct {
		const char *name;
		fv::Cans needs;
		End end;
	} ways[] = {
		{"EscapeTyped", fv::kTypeEscape,
		 [](fv::Session *s, pid_t, std::string *e) { return s->TypeEscape(true, e) && s->TypeEscape(false, e); }},
		{"EscapeSentToTheWindow", fv::kSendEscape,
		 [](fv::Session *s, pid_t, std::string *e) { return s->SendEscape(true, e) && s->SendEscape(false, e); }},
		// Pressed and never released: the press alone ends it.
		{"EscapeHeldDown", fv::kTypeEscape,
		 [](fv::Session *s, pid_t, std::string *e) { return s->TypeEscape(true, e); }},
		{"CloseRequest", fv::kCloseRequest, [](fv::Session *s, pid_t, std::string *e) { return s->Close(e); }},
		{"Sigterm", 0, [](fv::Session *, pid_t pid, std::string *) { return kill(pid, SIGTERM) == 0; }},
	};
	// Each way the session offers on some SDL stack.
	std::vector<Way> rows;
	for (fv::SessionName session :
	     {fv::kXvfb, fv::kSway, fv::kWestonXwayland, fv::kKwin, fv::kKwinXwayland, fv::kMutter, fv::kMutterXwayland,
	      fv::kConsole, fv::kConsoleBochs, fv::kConsoleArm64})
		for (const auto &w : ways)
			// A console's window ends on Escape in the window suite already:
			// a boot is most of a case's time there. The arm64 guest is for
			// the arm64 program, under a runner on the host.
			if (fv::OffersOnAnyStack(session, w.needs) &&
			    (!fv::KindOf(session).console.offered || std::string(w.name) == "Sigterm")) {
				const Way row = {{session, w.name, w.needs}, w.end};
				rows.push_back(session == fv::kXvfb || fv::KindOf(session).guest ? Emulated(row) : row);
			}
	return rows;
}

using Ending = SessionTest<Way>;

TEST_P(Ending, EndsWithStatusZeroAndTheClosingLine)
{
	ASSERT_NO_FATAL_FAILURE(StartShowing(Options()));
	std::string error;
	ASSERT_TRUE(GetParam().end(session.get(), child.pid, &error)) << error;
	ExpectNormalEnd();
}

FV_INSTANTIATE_ROWS(SessionAndWay, Ending, Ways(), 0);

using TitleBarClose = SessionTest<SessionRow>;

// The close button of the title bar: the one SDL draws itself through
// libdecor (mutter, on Wayland), or the desktop's own (mutter's frame of an
// X window, KWin's Breeze).
TEST_P(TitleBarClose, EndsWithStatusZeroAndTheClosingLine)
{
	ASSERT_NO_FATAL_FAILURE(StartShowing(Options()));
	std::string error;
	ASSERT_TRUE(session->ClickClose(&error)) << error;
	ExpectNormalEnd();
}

const SessionRow kTitleBars[] = {{fv::kMutter}, {fv::kMutterXwayland}, {fv::kKwinBreeze}};
FV_INSTANTIATE_ROWS(Session, TitleBarClose, kTitleBars, fv::kClickClose);

} // namespace
