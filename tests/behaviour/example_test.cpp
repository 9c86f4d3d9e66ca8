// The suite docs/testing.md's how-to quotes, kept apart so that a row added
// to a real suite changes that suite alone: built with the others, so that
// it keeps building, and never run, being an example and no check.
#include "session_test.h"

namespace {

// A row: its session and a name for what varies (SessionRow), then what the
// suite varies itself.
struct Locale : SessionRow {
	const char *lang;
};

const Locale kLocales[] = {
	{{fv::kXvfb, "French"}, "fr_FR.UTF-8"},
	{{fv::kSway, "French"}, "fr_FR.UTF-8"},
	{{fv::kMutterXwayland, "NoLocale"}, "C"},
};

using UsersLocale = SessionTest<Locale>;

TEST_P(UsersLocale, ChangesNothing)
{
	ASSERT_NO_FATAL_FAILURE(StartShowing(OptionsWith({"LC_ALL"}, {{"LANG", GetParam().lang}})));
	EscapeEndsNormally();
}

FV_INSTANTIATE_ROWS(SessionAndLocale, UsersLocale, kLocales, fv::kTypeEscape);

} // namespace
