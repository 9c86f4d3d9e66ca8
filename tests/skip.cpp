/*
 * Runs tools/skip.sh as a child process for the verdict and reads make test's notes from the build
 * directory, so the rule itself stays in the script.
 */
#include "skip.h"

#include "process.h"

namespace fv {

namespace {

std::string WithoutTrailingNewlines(std::string text)
{
	while (!text.empty() && text.back() == '\n')
		text.pop_back();
	return text;
}

} // namespace

bool SkipOrFail(const std::string &package, const std::string &reason, std::string *message)
{
	ChildOptions options;
	options.argv = {FV_SKIP_SH, "skip-or-fail", package, reason};
	options.setenv = {{"BUILD", FV_BUILD_DIR}};
	Child child;
	std::string error;
	// apt's lists are fresh after make test's own install: this reads them.
	if (!RunToEnd(options, 50000, &child, &error)) {
		*message = reason + ": tools/skip.sh did not tell whether it may skip: " + error;
		return false;
	}
	*message = WithoutTrailingNewlines(child.out);
	// Status 0 means skip and 1 means fail, each with the script's output as the message; any
	// other status, say 2, also fails, but with its stderr instead.
	if (ExitCode(child) != 0 && ExitCode(child) != 1)
		*message = reason + ": tools/skip.sh did not tell whether it may skip: " + child.err;
	return ExitCode(child) == 0;
}

std::string NotedUnavailable(const std::string &what)
{
	return WithoutTrailingNewlines(ReadFile(std::string(FV_BUILD_DIR) + "/unavailable/" + what));
}

} // namespace fv
