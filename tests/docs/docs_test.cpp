// The manual page, as man shows it, and the README show the console text and
// state the window as expected/program.def has them, and name every line the
// program can write on standard error; they and docs/platforms.md list the
// settings the program makes, as expected/settings.def has them; the README
// and docs/windows.md name the Windows zips' sdl12-compat release as
// windows/sdl12-compat-version has it; docs/platforms.md links to
// docs/facts.md's SDL stacks of this release, which names those configure
// found; every link between the pages leads somewhere, every table's rows
// have its header's columns, and the examples docs/testing.md quotes from
// the tree are there; the manual page is dated by its last change.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "expected.h"
#include "../program.h"
#include "skip.h"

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

std::string Trimmed(const std::string &text)
{
	size_t begin = text.find_first_not_of(' '), end = text.find_last_not_of(' ');
	return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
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
			FV_SKIP_OR_FAIL("man-db", "man is not installed (man-db)");                   \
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

std::vector<std::string> Lines(const std::string &text)
{
	std::vector<std::string> lines;
	std::istringstream in(text);
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

// Whether the document shows the text line for line, each line indented
// alike (by spaces or tabs), as a code block or an example does; a blank
// line may hold spaces.
bool ShowsBlock(const std::string &document, const std::string &text)
{
	std::vector<std::string> doc = Lines(document), want = Lines(text);
	while (!want.empty() && want.back().empty())
		want.pop_back();
	for (size_t start = 0; start + want.size() <= doc.size(); ++start) {
		const std::string &first = doc[start];
		if (first.size() < want[0].size() || first.compare(first.size() - want[0].size(), std::string::npos, want[0]) != 0)
			continue;
		std::string indent = first.substr(0, first.size() - want[0].size());
		if (indent.find_first_not_of(" \t") != std::string::npos)
			continue;
		bool same = true;
		for (size_t i = 1; same && i < want.size(); ++i)
			same = want[i].empty() ? doc[start + i].find_first_not_of(' ') == std::string::npos
			                       : doc[start + i] == indent + want[i];
		if (same)
			return true;
	}
	return false;
}

// How many single letters, added, removed or changed, make one text the
// other, counted up to limit.
size_t Distance(const std::string &a, const std::string &b, size_t limit)
{
	if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit)
		return limit + 1;
	std::vector<size_t> row(b.size() + 1);
	for (size_t j = 0; j <= b.size(); ++j)
		row[j] = j;
	for (size_t i = 1; i <= a.size(); ++i) {
		size_t diagonal = row[0];
		row[0] = i;
		for (size_t j = 1; j <= b.size(); ++j) {
			size_t above = row[j];
			row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
			diagonal = above;
		}
	}
	return std::min(row[b.size()], limit + 1);
}

// The document shows the console text as the program writes it, and no line
// of it is a near copy of one of the program's lines: a quote that has
// drifted by a few letters.
void ExpectQuotesTheConsoleExactly(const std::string &document, const std::vector<std::string> &blocks,
                                   const std::string &name)
{
	for (const std::string &block : blocks)
		EXPECT_TRUE(ShowsBlock(document, block)) << name << " does not show, as one block:\n" << block;
	for (const std::string &line : Lines(document)) {
		std::string shown = Trimmed(line);
		for (const std::string &written : Lines(expected::kFullRun)) {
			std::string text = Trimmed(written);
			size_t distance = Distance(shown, text, 3);
			EXPECT_FALSE(!text.empty() && distance > 0 && distance <= 3)
			    << name << " shows [" << shown << "] where the program writes [" << text << "]";
		}
	}
}

// Every window size, depth and fill colour the document states is the
// program's, and it states each at least once.
void ExpectStatesTheWindow(const std::string &document, const std::string &name)
{
	const std::string flowed = Flowed(document);
	const struct {
		const char *what;
		std::regex pattern;
		std::vector<int> values;
	} facts[] = {
	    {"window size", std::regex("\\b([1-9][0-9]*)(?: \xC3\x97 |x)([0-9]+)\\b"), {expected::kWidth, expected::kHeight}},
	    {"depth", std::regex("\\b([0-9]+) bits per pixel"), {expected::kDepth}},
	    {"colour", std::regex("red ([0-9]+), green ([0-9]+), blue ([0-9]+)"),
	     {expected::kRed, expected::kGreen, expected::kBlue}},
	};
	for (const auto &fact : facts) {
		int found = 0;
		for (std::sregex_iterator m(flowed.begin(), flowed.end(), fact.pattern), end; m != end; ++m, ++found)
			for (size_t i = 0; i < fact.values.size(); ++i)
				EXPECT_EQ(std::stoi((*m)[i + 1]), fact.values[i]) << name << ", " << fact.what << ": [" << m->str() << "]";
		EXPECT_GT(found, 0) << name << " states no " << fact.what;
	}
}

// groff may show a hyphen or a minus as the Unicode one.
std::string PlainDashes(std::string page)
{
	for (const std::string dash : {"\u2010", "\u2212"})
		for (size_t at = page.find(dash); at != std::string::npos; at = page.find(dash, at))
			page.replace(at, dash.size(), "-");
	return page;
}

TEST(Readme, ShowsTheConsoleText)
{
	ExpectQuotesTheConsoleExactly(ReadDocument(FV_README), {expected::kFullRun}, "README.md");
}

TEST(ManualPage, ShowsTheConsoleText)
{
	std::string page;
	FV_RENDER_MANUAL_PAGE(page);
	ExpectQuotesTheConsoleExactly(PlainDashes(page),
	                              {expected::kBanner, expected::kInitOk + expected::kSurfaceOk + expected::kLoopStart},
	                              "the manual page");
}

TEST(Readme, StatesTheWindow)
{
	ExpectStatesTheWindow(ReadDocument(FV_README), "README.md");
}

TEST(ManualPage, StatesTheWindow)
{
	std::string page;
	FV_RENDER_MANUAL_PAGE(page);
	ExpectStatesTheWindow(page, "the manual page");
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

// The manual page's .TH date is not older than the last commit that changed
// the page: a change dates it anew. Without the tree's history (a source
// tarball) or git, there is nothing to hold it to.
TEST(ManualPage, IsDatedByItsLastChange)
{
	std::string page = ReadDocument(FV_MANUAL_PAGE);
	std::smatch th;
	ASSERT_TRUE(std::regex_search(page, th, std::regex("(?:^|\n)\\.TH \\S+ \\S+ \"?([0-9]{4}-[0-9]{2}-[0-9]{2})\"?")))
	    << "the manual page has no .TH line with a date YYYY-MM-DD";
	std::string git = fv::FindOnPath("git");
	if (git.empty())
		FV_SKIP_OR_FAIL("git", "no git on PATH: the page's last change is not known");
	if (!std::filesystem::exists(std::filesystem::path(FV_SOURCE_DIR) / ".git"))
		GTEST_SKIP() << FV_SOURCE_DIR << " has no git history: the page's last change is not known";
	fv::ChildOptions options;
	options.argv = {git, "-C", FV_SOURCE_DIR, "log", "-1", "--format=%cs", "--", FV_MANUAL_PAGE};
	fv::Child child;
	std::string error;
	ASSERT_TRUE(fv::Spawn(options, &child, &error)) << error;
	ASSERT_TRUE(fv::WaitExit(&child, 30000)) << "git log did not end";
	ASSERT_EQ(fv::ExitCode(child), 0) << child.err;
	std::string changed = Trimmed(child.out.substr(0, child.out.find('\n')));
	if (changed.empty())
		GTEST_SKIP() << "no commit has the manual page yet";
	EXPECT_GE(th[1].str(), changed) << "the manual page is dated " << th[1] << " (.TH), but was last changed on "
	                                << changed << ": its .TH line takes the date of the change";
}

// A setting as a document lists it: its name, its value, from the start of
// its entry, when the program makes it, and, where the document gives it, why.
struct Listed {
	std::string name, value, when, why;
};

std::string Unquoted(std::string text)
{
	text.erase(std::remove(text.begin(), text.end(), '`'), text.end());
	return text;
}

// The cells of each row of the first Markdown table in the document whose
// header begins with header, its separator row among them, as written.
std::vector<std::vector<std::string>> TableRows(const std::string &document, const std::string &header)
{
	std::vector<std::vector<std::string>> rows;
	std::istringstream in(document);
	bool inside = false;
	for (std::string line; std::getline(in, line);) {
		if (!inside) {
			inside = line.rfind(header, 0) == 0;
			continue;
		}
		if (line.empty() || line[0] != '|')
			break;
		std::vector<std::string> cells;
		std::istringstream row(line.substr(1));
		for (std::string cell; std::getline(row, cell, '|');)
			cells.push_back(cell);
		rows.push_back(cells);
	}
	return rows;
}

// The rows of the Markdown table headed | variable | set to | when |, and its
// why where the table has that column.
std::vector<Listed> MarkdownTable(const std::string &document)
{
	std::vector<Listed> rows;
	for (std::vector<std::string> cells : TableRows(document, "| variable | set to | when |")) {
		for (std::string &cell : cells)
			cell = Trimmed(Unquoted(cell));
		if (cells.size() >= 3 && cells[0].find_first_not_of("-") != std::string::npos)
			rows.push_back({cells[0], cells[1], cells[2], cells.size() >= 4 ? cells[3] : ""});
	}
	return rows;
}

// The entries of the manual page's "Settings the program makes", as man
// shows them: each tag NAME=VALUE at the section's indent, then its first
// paragraph (when) and its second (why), indented further (groff's indents
// vary with its release).
std::vector<Listed> ManualPageList(std::string page)
{
	page = PlainDashes(page);
	std::vector<Listed> entries;
	std::istringstream in(page);
	bool inside = false;
	int paragraph = -1; // of the last entry: 0 its when, 1 its why
	size_t indent = std::string::npos; // the section's, from its first line
	for (std::string line; std::getline(in, line);) {
		if (!inside) {
			inside = Trimmed(line) == "Settings the program makes";
			continue;
		}
		if (line.empty()) {
			if (paragraph >= 0)
				++paragraph;
			continue;
		}
		size_t at = line.find_first_not_of(' ');
		if (indent == std::string::npos)
			indent = at;
		std::string text = Trimmed(line);
		if (at > indent) {
			if (paragraph == 0 || paragraph == 1)
				(paragraph == 0 ? entries.back().when : entries.back().why) += " " + text;
		} else if (at < indent) {
			break;
		} else if (text.find(' ') == std::string::npos) {
			size_t equals = text.find('=');
			entries.push_back({text.substr(0, equals), equals == std::string::npos ? "" : text.substr(equals + 1), "", ""});
			paragraph = 0;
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

// With_why, each entry's why is expected/settings.def's, word for word.
void ExpectListsEachSetting(const std::vector<Listed> &listed, const std::string &name, bool with_why)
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
		if (with_why) {
			EXPECT_EQ(Trimmed(Flowed(Unquoted(entry->why))), setting.why) << name << ", why " << setting.name;
		}
	}
	for (const Listed &entry : listed) {
		auto is = [&](const expected::Setting &s) { return entry.name == s.name && entry.value == s.value; };
		EXPECT_TRUE(std::any_of(std::begin(expected::kSettings), std::end(expected::kSettings), is))
		    << name << " lists " << entry.name << " as " << entry.value << ", which expected/settings.def does not have";
	}
}

TEST(Settings, TheReadmeListsEachOne)
{
	ExpectListsEachSetting(MarkdownTable(ReadDocument(FV_README)), "README.md", false);
}

TEST(Settings, DocsPlatformsListsEachOne)
{
	ExpectListsEachSetting(MarkdownTable(ReadDocument(FV_PLATFORMS)), "docs/platforms.md", true);
}

TEST(Settings, TheManualPageListsEachOne)
{
	std::string page;
	FV_RENDER_MANUAL_PAGE(page);
	ExpectListsEachSetting(ManualPageList(page), "the manual page", true);
}

// The value of KEY in /etc/os-release, unquoted.
std::string OsRelease(const std::string &key)
{
	std::ifstream in("/etc/os-release");
	for (std::string line; std::getline(in, line);)
		if (line.rfind(key + "=", 0) == 0) {
			std::string value = line.substr(key.size() + 1);
			value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
			return value;
		}
	return "";
}

// A heading's anchor as GitHub makes it: lower case, spaces as hyphens,
// other punctuation but hyphens and underscores dropped.
std::string Anchor(const std::string &heading)
{
	std::string anchor;
	for (unsigned char c : heading)
		if (isalnum(c) || c == '-' || c == '_')
			anchor += static_cast<char>(tolower(c));
		else if (c == ' ')
			anchor += '-';
	return anchor;
}

// docs/platforms.md names no stack's version but links to each release's
// stacks in docs/facts.md, whose section for this release ("12 (bookworm)";
// "testing (forky)", which has no VERSION_ID) names exactly the SDL 1.2
// stacks configure found, as sdl-implementations.tsv describes them. Debian
// testing updates its SDL within the release: there the names are compared
// without their versions.
TEST(Platforms, LinkToTheSdlStacksOfThisRelease)
{
	std::string version = OsRelease("VERSION_ID"), codename = OsRelease("VERSION_CODENAME");
	ASSERT_FALSE(codename.empty()) << "/etc/os-release names no VERSION_CODENAME";
	std::string heading = "Debian " + (version.empty() ? "testing" : version) + " (" + codename + "): SDL stacks";
	EXPECT_NE(ReadDocument(FV_PLATFORMS).find("](facts.md#" + Anchor(heading) + ")"), std::string::npos)
	    << "docs/platforms.md does not link to docs/facts.md's " << heading;
	std::string facts = ReadDocument(FV_FACTS_DOC);
	size_t section = facts.find("\n### " + heading + "\n");
	ASSERT_NE(section, std::string::npos) << "docs/facts.md has no section " << heading;
	const std::regex numbers("[0-9]+(\\.[0-9]+)+");
	auto named = [&](const std::string &name) {
		return version.empty() ? std::regex_replace(name, numbers, "N") : name;
	};
	std::set<std::string> documented, found;
	for (const std::vector<std::string> &cells : TableRows(facts.substr(section), "| Label | SDL 1.2 |"))
		if (cells.size() >= 2 && Trimmed(cells[1]).find_first_not_of('-') != std::string::npos)
			documented.insert(named(Trimmed(cells[1])));
	std::istringstream tsv(ReadDocument(FV_SDL_IMPLEMENTATIONS));
	for (std::string line; std::getline(tsv, line);) {
		std::vector<std::string> fields;
		std::istringstream row(line);
		for (std::string field; std::getline(row, field, '\t');)
			fields.push_back(field);
		if (fields.size() >= 4)
			found.insert(named(fields[3]));
	}
	ASSERT_FALSE(found.empty()) << FV_SDL_IMPLEMENTATIONS << " lists no SDL";
	EXPECT_EQ(documented, found) << "docs/facts.md's " << heading;
}

// README.md and docs/*.md.
std::vector<std::filesystem::path> Pages()
{
	namespace fs = std::filesystem;
	std::vector<fs::path> pages = {fs::path(FV_SOURCE_DIR) / "README.md"};
	for (const auto &entry : fs::directory_iterator(fs::path(FV_SOURCE_DIR) / "docs"))
		if (entry.path().extension() == ".md")
			pages.push_back(entry.path());
	return pages;
}

// Each relative link of README.md and docs/*.md names a file of the tree
// and, after a #, a heading of that file.
TEST(Links, LeadToAFileAndAHeading)
{
	namespace fs = std::filesystem;
	std::vector<fs::path> pages = Pages();
	ASSERT_GT(pages.size(), 1u);
	const std::regex link("\\]\\(([^)#: ]*)(#[^) ]*)?\\)");
	for (const fs::path &page : pages) {
		std::string text = ReadDocument(page.c_str());
		for (std::sregex_iterator m(text.begin(), text.end(), link), end; m != end; ++m) {
			fs::path target = (*m)[1].length() ? page.parent_path() / (*m)[1].str() : page;
			if (!fs::exists(target)) {
				ADD_FAILURE() << page << " links to " << m->str() << ", which does not exist";
				continue;
			}
			if (!(*m)[2].matched)
				continue;
			std::set<std::string> anchors;
			std::istringstream in(ReadDocument(target.c_str()));
			for (std::string line; std::getline(in, line);)
				if (line.rfind('#', 0) == 0)
					anchors.insert(Anchor(Trimmed(line.substr(line.find_first_not_of('#')))));
			EXPECT_EQ(anchors.count((*m)[2].str().substr(1)), 1u)
			    << page << " links to " << m->str() << ", a heading " << target << " does not have";
		}
	}
}

// The cells of a table's row: its bars, but those inside backquotes or
// escaped.
size_t Cells(const std::string &row)
{
	size_t bars = 0;
	bool code = false;
	for (size_t i = 0; i < row.size(); ++i)
		if (row[i] == '`')
			code = !code;
		else if (row[i] == '|' && !code && (i == 0 || row[i - 1] != '\\'))
			++bars;
	return bars - 1;
}

// Every row of a Markdown table has as many cells as its header.
TEST(Tables, RowsHaveTheirHeadersColumns)
{
	const std::regex separator("^\\|(-+\\|)+$");
	for (const std::filesystem::path &page : Pages()) {
		std::vector<std::string> lines = Lines(ReadDocument(page.c_str()));
		for (size_t i = 0; i + 1 < lines.size(); ++i) {
			if (lines[i].rfind('|', 0) != 0 || !std::regex_match(lines[i + 1], separator))
				continue;
			size_t header = Cells(lines[i]), j = i + 1;
			for (; j < lines.size() && lines[j].rfind('|', 0) == 0; ++j)
				EXPECT_EQ(Cells(lines[j]), header) << page << ", line " << j + 1 << ": " << lines[j];
			i = j;
		}
	}
}

// Each code block of docs/testing.md that follows a paragraph ending in
// "`PATH`:" is quoted from that file of the tree: each of its runs of lines
// between blank ones is there, line for line.
TEST(Examples, AreQuotedFromTheTree)
{
	namespace fs = std::filesystem;
	const fs::path page = fs::path(FV_SOURCE_DIR) / "docs" / "testing.md";
	const std::regex names("`([^` ]*[/.][^` ]*)`:$");
	std::vector<std::string> lines = Lines(ReadDocument(page.c_str()));
	int quoted = 0;
	for (size_t i = 0; i + 2 < lines.size(); ++i) {
		std::smatch m;
		if (!std::regex_search(lines[i], m, names) || !lines[i + 1].empty() || lines[i + 2].rfind("    ", 0) != 0)
			continue;
		fs::path file = fs::path(FV_SOURCE_DIR) / m[1].str();
		ASSERT_TRUE(fs::exists(file)) << "docs/testing.md, line " << i + 1 << ", quotes " << m[1] << ", not in the tree";
		std::string source = ReadDocument(file.c_str()), run;
		++quoted;
		size_t j = i + 2;
		for (; j <= lines.size(); ++j) {
			bool in_block = j < lines.size() && (lines[j].empty() || lines[j].rfind("    ", 0) == 0);
			if (in_block && !lines[j].empty()) {
				run += lines[j].substr(4) + "\n";
				continue;
			}
			if (!run.empty()) {
				EXPECT_TRUE(ShowsBlock(source, run)) << "docs/testing.md, before line " << j + 1 << ": " << m[1]
				                                     << " does not hold\n" << run;
			}
			run.clear();
			if (!in_block)
				break;
		}
		i = j;
	}
	EXPECT_GE(quoted, 6) << "docs/testing.md quotes fewer examples from the tree than it did";
}

// docs/testing.md quotes the line make test ends with on Debian 12, after a
// paragraph ending "on Debian 12:"; there it is what configure wrote.
TEST(Examples, QuoteMakeTestsLastLine)
{
	if (OsRelease("VERSION_ID") != "12")
		GTEST_SKIP() << "docs/testing.md quotes Debian 12's line";
	std::vector<std::string> lines = Lines(ReadDocument((std::string(FV_SOURCE_DIR) + "/docs/testing.md").c_str()));
	const std::string ending = "on Debian 12:";
	auto end = std::find_if(lines.begin(), lines.end(), [&](const std::string &l) {
		return l.size() >= ending.size() && l.compare(l.size() - ending.size(), ending.size(), ending) == 0;
	});
	ASSERT_TRUE(end != lines.end() && end + 2 < lines.end()) << "docs/testing.md quotes no line of Debian 12's";
	std::string txt = ReadDocument(FV_SDL_IMPLEMENTATIONS_TXT);
	EXPECT_EQ(Trimmed(*(end + 2)) + "\n", txt);
}

// The Windows zips' sdl12-compat, where the docs name its release: every
// version of it in docs/windows.md, which must name it, and in the README's
// paragraphs about the sdl12-compat zip, if any, is the one
// windows/sdl12-compat-version has.
void ExpectWindowsSdl12Compat(const std::string &text, const std::string &name, bool named)
{
	std::string version = fv::ReadFile(FV_SDL12_COMPAT_VERSION_FILE);
	version = version.substr(0, version.find('\n'));
	ASSERT_FALSE(version.empty()) << FV_SDL12_COMPAT_VERSION_FILE << " is empty";
	const std::regex mention(R"(sdl12-compat[- ](release-)?([0-9]+\.[0-9]+\.[0-9]+))");
	int found = 0;
	for (std::sregex_iterator m(text.begin(), text.end(), mention), end; m != end; ++m, ++found)
		EXPECT_EQ((*m)[2].str(), version) << name << " names [" << m->str() << "]";
	if (named) {
		EXPECT_GT(found, 0) << name << " names no release of sdl12-compat";
	}
}

TEST(WindowsSdl12Compat, TheDocsNameItsRelease)
{
	ExpectWindowsSdl12Compat(ReadDocument(FV_WINDOWS_DOC), "docs/windows.md", true);
	std::string readme = ReadDocument(FV_README), zip_paragraphs;
	for (size_t at = 0; at < readme.size();) {
		size_t end = readme.find("\n\n", at);
		end = end == std::string::npos ? readme.size() : end + 2;
		std::string paragraph = readme.substr(at, end - at);
		if (paragraph.find("-win32-sdl12-compat.zip") != std::string::npos)
			zip_paragraphs += paragraph;
		at = end;
	}
	ExpectWindowsSdl12Compat(zip_paragraphs, "the README's paragraphs about the sdl12-compat zip", false);
}

} // namespace
