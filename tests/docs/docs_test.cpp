// The manual page, as man shows it, and the README name every line the
// program can write on standard error; they and docs/platforms.md list the
// settings the program makes, as expected/settings.def has them.
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "expected.h"
#include "../program.h"

namespace {

// The lines as far as the program itself writes them (SDL's reason follows
// the first two), in UTF-8: the program's "é" is the byte 0xE9.
std::vector<std::string> ErrorLines()
{
	std::vector<std::string> lines;
	for (std::string text : {expected::kInitFailed, expected::kVideoModeFailed, expected::kDisplayLost,
	                         expected::kCompositorLost, expected::kDisplayStalled, expected::kClosing}) {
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

// The manual page as man shows it, wide enough that no line is broken or
// hyphenated; skips where man is not installed.
#define FV_RENDER_MANUAL_PAGE(page)                                                      \
	do {                                                                                 \
		std::string man_ = fv::FindOnPath("man");                                        \
		if (man_.empty())                                                                \
			GTEST_SKIP() << "man is not installed (man-db)";                             \
		ASSERT_NO_FATAL_FAILURE(RenderManualPage(man_, &(page)));                        \
	} while (0)

void RenderManualPage(const std::string &man, std::string *page)
{
	fv::ChildOptions options;
	options.argv = {man, "--warnings", "-E", "UTF-8", "-l", FV_MANUAL_PAGE};
	options.setenv = {{"LC_ALL", "C.UTF-8"}, {"MANWIDTH", "1000"}};
	fv::Child child;
	std::string error;
	ASSERT_TRUE(fv::Spawn(options, &child, &error)) << error;
	ASSERT_TRUE(fv::WaitExit(&child, 30000)) << "man did not end";
	EXPECT_EQ(fv::ExitCode(child), 0) << child.err;
	EXPECT_EQ(child.err, "") << "groff complains about the page";
	*page = child.out;
}

std::string ReadDocument(const char *path)
{
	bool exists = false;
	std::string text = fv::ReadFile(path, &exists);
	EXPECT_TRUE(exists) << path;
	return text;
}

TEST(ManualPage, NamesEveryErrorLine)
{
	std::string page;
	FV_RENDER_MANUAL_PAGE(page);
	ExpectNamesEveryErrorLine(page, "the manual page");
}

TEST(Readme, NamesEveryErrorLine)
{
	ExpectNamesEveryErrorLine(ReadDocument(FV_README), "README.md");
}

// A setting as a document lists it: its name, its value and, from the start
// of its entry, when the program makes it.
struct Listed {
	std::string name, value, when;
};

std::string Trimmed(const std::string &text)
{
	size_t begin = text.find_first_not_of(' '), end = text.find_last_not_of(' ');
	return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

std::string Unquoted(std::string text)
{
	text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
	return text;
}

// The rows of the Markdown table headed | variable | set to | when |.
std::vector<Listed> MarkdownTable(const std::string &document)
{
	std::vector<Listed> rows;
	std::istringstream in(document);
	bool inside = false;
	for (std::string line; std::getline(in, line);) {
		if (!inside) {
			inside = line.rfind("| variable | set to | when |", 0) == 0;
			continue;
		}
		if (line.empty() || line[0] != '|')
			break;
		std::vector<std::string> cells;
		std::istringstream row(line.substr(1));
		for (std::string cell; std::getline(row, cell, '|');)
			cells.push_back(Trimmed(Unquoted(cell)));
		if (cells.size() >= 3 && cells[0].find_first_not_of("-") != std::string::npos)
			rows.push_back({cells[0], cells[1], cells[2]});
	}
	return rows;
}

// The entries of the manual page's "Settings the program makes", as man
// shows them: each tag NAME=VALUE at the section's indent, then its first
// paragraph, indented further (groff's indents vary with its release). groff
// may show a hyphen or a minus as the Unicode one.
std::vector<Listed> ManualPageList(std::string page)
{
	for (const std::string dash : {"\u2010", "\u2212"})
		for (size_t at = page.find(dash); at != std::string::npos; at = page.find(dash, at))
			page.replace(at, dash.size(), "-");
	std::vector<Listed> entries;
	std::istringstream in(page);
	bool inside = false, first_paragraph = false;
	size_t indent = std::string::npos; // the section's, from its first line
	for (std::string line; std::getline(in, line);) {
		if (!inside) {
			inside = Trimmed(line) == "Settings the program makes";
			continue;
		}
		if (line.empty()) {
			first_paragraph = false;
			continue;
		}
		size_t at = line.find_first_not_of(' ');
		if (indent == std::string::npos)
			indent = at;
		std::string text = Trimmed(line);
		if (at > indent) {
			if (first_paragraph)
				entries.back().when += " " + text;
		} else if (at < indent) {
			break;
		} else if (text.find(' ') == std::string::npos) {
			size_t equals = text.find('=');
			entries.push_back({text.substr(0, equals), equals == std::string::npos ? "" : text.substr(equals + 1), ""});
			first_paragraph = true;
		} else if (!entries.empty()) {
			break; // prose after the last entry; before the first, the section's own
		}
	}
	return entries;
}

// The entry begins with the list's "when" (its first letter in either case)
// and ends there or goes on after a stop, a comma, a colon or a bracket.
bool BeginsWith(const std::string &entry, const std::string &when)
{
	std::string flowed = Trimmed(Flowed(Unquoted(entry)));
	if (flowed.size() < when.size() || tolower(flowed[0]) != tolower(when[0]) ||
	    flowed.compare(1, when.size() - 1, when, 1) != 0)
		return false;
	std::string rest = flowed.substr(when.size());
	return rest.empty() || std::string(".,:;").find(rest[0]) != std::string::npos || rest.rfind(" (", 0) == 0;
}

void ExpectListsEachSetting(const std::vector<Listed> &listed, const std::string &name)
{
	ASSERT_FALSE(listed.empty()) << name << " has no table of the settings";
	for (const expected::Setting &setting : expected::kSettings) {
		// A name made with several values is listed once for each.
		auto is = [&](const Listed &l) { return l.name == setting.name && l.value == setting.value; };
		auto entry = std::find_if(listed.begin(), listed.end(), is);
		if (entry == listed.end()) {
			ADD_FAILURE() << name << " does not list " << setting.name << " as " << setting.value;
			continue;
		}
		EXPECT_EQ(std::count_if(listed.begin(), listed.end(), is), 1)
		    << name << " lists " << setting.name << " as " << setting.value << " twice";
		EXPECT_TRUE(BeginsWith(entry->when, setting.when))
		    << name << ", " << setting.name << ": [" << entry->when << "] does not begin with [" << setting.when << "]";
	}
	for (const Listed &entry : listed) {
		auto is = [&](const expected::Setting &s) { return entry.name == s.name && entry.value == s.value; };
		EXPECT_TRUE(std::any_of(std::begin(expected::kSettings), std::end(expected::kSettings), is))
		    << name << " lists " << entry.name << " as " << entry.value << ", which expected/settings.def does not have";
	}
}

TEST(Settings, TheReadmeListsEachOne)
{
	ExpectListsEachSetting(MarkdownTable(ReadDocument(FV_README)), "README.md");
}

TEST(Settings, DocsPlatformsListsEachOne)
{
	ExpectListsEachSetting(MarkdownTable(ReadDocument(FV_PLATFORMS)), "docs/platforms.md");
}

TEST(Settings, TheManualPageListsEachOne)
{
	std::string page;
	FV_RENDER_MANUAL_PAGE(page);
	ExpectListsEachSetting(ManualPageList(page), "the manual page");
}

} // namespace
