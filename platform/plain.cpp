// Windows and the web: SDL's defaults are right, and the display cannot go
// away under the program without SDL ending it.
#include "platform.h"

void PrepareVideo() {}
void TuneVideo() {}
void WatchDisplay() {}
void EndIfDisplayLost() {}
