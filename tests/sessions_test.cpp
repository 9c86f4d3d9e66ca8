// The session table (harness/session.cpp) as its readers take it: CTest's
// labels and bounds, which find a case's session by the first word of its
// parameter name, the fixture's bound for the window, and docs/facts.md's
// list, which is the table written out.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "harness.h"
#include "session_list.h"

namespace {

TEST(SessionTable, EachRowIsNamedByOneWordAndLabelledAsItShowsTheWindow)
{
	for (int i = 0; i < fv::kSessionCount; ++i) {
		const fv::SessionKind &k = fv::KindOf(static_cast<fv::SessionName>(i));
		std::string name = k.text;
		// A suite's row adds "_what" to it, which the labels cut off.
		for (char c : name)
			EXPECT_TRUE(isalnum(static_cast<unsigned char>(c))) << "[" << name << "]";
		EXPECT_GT(k.window_ms, 0) << name << " gives the window no room";
		// Its cases run under Wayland where it offers it.
		std::string labels = std::string(";") + k.labels + ";";
		EXPECT_EQ(labels.find(";wayland;") != std::string::npos, k.wayland.offered) << name << ": " << k.labels;
		EXPECT_TRUE(k.x.offered || k.wayland.offered || k.console.offered)
		    << name << " offers neither X11 nor Wayland nor a console's screen";
		// Its maker starts its outputs at that scale, that large.
		if (k.scale != 1) {
			EXPECT_GT(k.width, 0) << name;
			EXPECT_GT(k.height, 0) << name;
		}
	}
}

TEST(SessionTable, IsTheDocsList)
{
	bool exists = false;
	std::string docs = fv::ReadFile(FV_FACTS_DOC, &exists);
	ASSERT_TRUE(exists) << FV_FACTS_DOC;
	const std::string list = fv::SessionsForDocs();
	size_t start = docs.find(list.substr(0, list.find('\n') + 1));
	ASSERT_NE(start, std::string::npos) << FV_FACTS_DOC << " has no list of the sessions; it is:\n" << list;
	size_t end = docs.find("\n\n", start);
	EXPECT_EQ(docs.substr(start, end == std::string::npos ? end : end + 1 - start), list)
	    << FV_FACTS_DOC << "'s list is not the table's (make facts writes it, through fv-sessions --docs)";
}

} // namespace
