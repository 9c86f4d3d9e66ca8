// Windows and the web page.
//
// Provides:  every call of platform.h, doing nothing.
// Limits:    SDL's defaults serve the program there as they are: its own
//            driver, its own signal handling, and no display for the
//            program to watch.
// Loads:     nothing.
#include "platform.h"

void CatchQuitSignals() {}
void PrepareVideo() {}
void QuitSdlFirstAtExit() {}
void TuneVideo() {}
void WatchDisplay() {}
void EndIfDisplayLost() {}
void QueueQuitSignal() {}
