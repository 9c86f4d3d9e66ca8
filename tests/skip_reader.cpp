// The C++ reader of the notes and the rule (skip.h), answering as
// tools/skip.sh and tests/skip.py do, for skip_test.sh:
//   fv-skip-reader unavailable WHAT | skip-or-fail PACKAGE REASON
#include <cstdio>
#include <string>

#include "skip.h"

int main(int argc, char **argv)
{
	const std::string command = argc > 1 ? argv[1] : "";
	if (command == "unavailable" && argc == 3) {
		const std::string reason = fv::NotedUnavailable(argv[2]);
		if (reason.empty())
			return 1;
		printf("%s\n", reason.c_str());
		return 0;
	}
	if (command == "skip-or-fail" && argc == 4) {
		std::string message;
		const bool skip = fv::SkipOrFail(argv[2], argv[3], &message);
		printf("%s\n", message.c_str());
		return skip ? 0 : 1;
	}
	fprintf(stderr, "fv-skip-reader unavailable WHAT | skip-or-fail PACKAGE REASON\n");
	return 2;
}
