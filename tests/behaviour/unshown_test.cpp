// Where the session table has the program show no window (SDL3 on the
// console's virtio-gpu), SDL's own default shows none either: the bench's
// bare SDL loop (bench/reference-loop.cpp) runs there in the program's place,
// with the same SDL, and the screen is judged by the check the window tests
// wait on, for all the room the table gives a window there. It keeps
// running, against the SDL under test, and the screen never shows the
// window. Should SDL come to show it, the table's row is to show the
// program's there too.
#include "session_test.h"

namespace {

const SessionRow kUnshown[] = {{fv::kConsole}};

// The rows whose session this harness has and where, as the table has it,
// the program shows no window on the SDL under test.
std::vector<SessionRow> WithoutWindow()
{
	std::vector<SessionRow> rows;
	for (const SessionRow &row : kUnshown)
		if (fv::KindOf(row.session).make && fv::WindowIn(row.session, TestedSdl().Stack()) == fv::WindowKind::kNone)
			rows.push_back(row);
	return rows;
}

// SessionTest's fixture on the rows it refuses, those with no window.
class SdlsDefault : public SessionTest<SessionRow> {
protected:
	void SetUp() override
	{
		prctl(PR_SET_CHILD_SUBREAPER, 1);
		std::string error;
		session = fv::MakeSession(GetParam().session, &error);
		if (!session)
			FV_SKIP_OR_FAIL("", error);
		ASSERT_TRUE(session->Start(&error)) << error;
	}
};

TEST_P(SdlsDefault, ShowsNoWindowWhereTheProgramShowsNone)
{
	fv::ChildOptions bare = ProgramOptions(sdl);
	bare.argv = {FV_REFERENCE};
	session->Environment(&bare);
	bare.unsetenv.push_back("SDL_VIDEODRIVER");
	ASSERT_NO_FATAL_FAILURE(Start(bare));
	std::string why, error;
	// The whole room: a shorter look would miss a window that comes late.
	const bool shows = session->WaitForWindow(&child, WindowMs(), &why);
	ASSERT_TRUE(session->Capture(&checked, &error)) << error;
	EXPECT_FALSE(shows) << "SDL's own default shows the window in " << session->Name() << " on "
	                    << sdl.description << ": the session table's row is to show the program's there too";
	ASSERT_FALSE(child.exited) << "SDL's own default " << why << "; stderr: " << child.err;
	EXPECT_NE(session->ProgramMaps(child).find(sdl.library), std::string::npos) << sdl.library;
}

INSTANTIATE_TEST_SUITE_P(Session, SdlsDefault, ::testing::ValuesIn(WithoutWindow()), RowName<SessionRow>);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SdlsDefault);

// A row whose session shows the window on every stack is no test anywhere.
TEST(SdlsDefaultRows, EachShowsNoWindowOnSomeStack)
{
	for (const SessionRow &row : kUnshown) {
		bool somewhere = false;
		for (fv::Stack stack : {fv::Stack::kSdl12, fv::Stack::kSdl2, fv::Stack::kSdl3})
			somewhere = somewhere || fv::WindowIn(row.session, stack) == fv::WindowKind::kNone;
		EXPECT_TRUE(somewhere) << "the session table shows the window in " << fv::NameOf(row.session)
		                       << " on every SDL stack: remove the row";
	}
}

} // namespace
