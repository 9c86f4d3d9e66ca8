// The manual page, as man shows it, and the README name every line the
// program can write on standard error.
#include <string>
#include <vector>

#include "../../expected/expected.h"
#include "../program.h"

namespace {

// The lines as far as the program itself writes them (SDL's reason follows
// the first two), in UTF-8: the program's "é" is the byte 0xE9.
std::vector<std::string> ErrorLines()
{
	std::vector<std::string> lines;
	for (std::string text : {texts::kF1, texts::kF2, texts::kDisplayLost, texts::kCompositorLost,
	                         expected::kDisplayStalled, texts::kClosing}) {
		for (size_t at = text.find('\xE9'); at != std::string::npos; at = text.find('\xE9', at))
			text.replace(at, 1, "\xC3\xA9");
		lines.push_back(text.substr(0, text.find_last_not_of(" \n") + 1));
	}
	return lines;
}

// Every run of spaces and line ends as one space: both documents wrap their
// lines where they like.
std::string Flowed(const std::string &text)
{
	std::string flowed;
	for (char c : text) {
		bool space = c == ' ' || c == '\n';
		if (!space || (!flowed.empty() && flowed.back() != ' '))
			flowed += space ? ' ' : c;
	}
	return flowed;
}

void ExpectNamesEveryErrorLine(const std::string &document, const std::string &name)
{
	std::string flowed = Flowed(document);
	for (const std::string &line : ErrorLines())
		EXPECT_NE(flowed.find(line), std::string::npos) << name << " lacks [" << line << "]";
}

TEST(ManualPage, NamesEveryErrorLine)
{
	std::string man = fv::FindOnPath("man");
	if (man.empty())
		GTEST_SKIP() << "man is not installed (man-db)";
	// Wide enough that no line is broken or hyphenated.
	fv::ChildOptions options;
	options.argv = {man, "--warnings", "-E", "UTF-8", "-l", FV_MANUAL_PAGE};
	options.setenv = {{"LC_ALL", "C.UTF-8"}, {"MANWIDTH", "1000"}};
	fv::Child child;
	std::string error;
	ASSERT_TRUE(fv::Spawn(options, &child, &error)) << error;
	ASSERT_TRUE(fv::WaitExit(&child, 30000)) << "man did not end";
	EXPECT_EQ(fv::ExitCode(child), 0) << child.err;
	EXPECT_EQ(child.err, "") << "groff complains about the page";
	ExpectNamesEveryErrorLine(child.out, "the manual page");
}

TEST(Readme, NamesEveryErrorLine)
{
	bool exists = false;
	std::string readme = fv::ReadFile(FV_README, &exists);
	ASSERT_TRUE(exists) << FV_README;
	ExpectNamesEveryErrorLine(readme, "README.md");
}

} // namespace
