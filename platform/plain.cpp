// Windows and the web page: SDL's defaults serve the program there as they
// are, and the program watches no display of its own.
#include "platform.h"

void PrepareVideo() {}
void EndOnSecondSignal() {}
void TuneVideo() {}
void WatchDisplay() {}
void EndIfDisplayLost() {}
