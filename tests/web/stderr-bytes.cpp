// Writes the program's kind of stderr text, ISO 8859-1 bytes (0xE9 for the
// accented letter), and a line in UTF-8, for the page to show both as written.
#include <cstdio>

int main()
{
	printf("avant\n");
	fprintf(stderr, "Erreur dans la cr\351ation de la surface principale: essai\n");
	fprintf(stderr, "d\303\251j\303\240 en UTF-8\n");
	fprintf(stderr, "sans fin de ligne \351");
	return 1;
}
