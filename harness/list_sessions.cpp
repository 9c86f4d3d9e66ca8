// Writes session.cpp's table for CMake (the tests' labels and bounds) to
// the file named, or, with --docs, docs/facts.md's list on stdout.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "session_list.h"

int main(int argc, char **argv)
{
	if (argc == 2 && strcmp(argv[1], "--docs") == 0) {
		fputs(fv::SessionsForDocs().c_str(), stdout);
		return 0;
	}
	if (argc != 2) {
		fprintf(stderr, "usage: %s FILE.cmake | --docs\n", argv[0]);
		return 2;
	}
	std::ofstream out(argv[1]);
	out << fv::SessionsForCMake();
	return out.good() ? 0 : 1;
}
