// Writes the program's kind of stderr text, ISO 8859-1 bytes (0xE9 for the
// accented letter), and a line in UTF-8, for the page to show both as written.
#include <cstdio>

#include "expected.h"

int main()
{
	printf("avant\n");
	fprintf(stderr, "%sessai\n", expected::kVideoModeFailed.c_str());
	fprintf(stderr, "d\303\251j\303\240 en UTF-8\n");
	fprintf(stderr, "sans fin de ligne \351");
	return 1;
}
