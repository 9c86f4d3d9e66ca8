#include "skip.h"

#include "process.h"

namespace fv {

bool MaySkip(const std::string &package, std::string *why)
{
	ChildOptions options;
	options.argv = {FV_DEPS, "--may-skip", package};
	options.setenv = {{"BUILD", FV_BUILD_DIR}};
	Child child;
	std::string error;
	// apt's lists are fresh after make test's own install: this reads them.
	if (!RunToEnd(options, 50000, &child, &error)) {
		*why = "tools/deps.sh --may-skip did not tell: " + error;
		return false;
	}
	*why = child.out;
	while (!why->empty() && why->back() == '\n')
		why->pop_back();
	if (ExitCode(child) != 0 && ExitCode(child) != 1)
		*why += child.err;
	return ExitCode(child) == 0;
}

} // namespace fv
