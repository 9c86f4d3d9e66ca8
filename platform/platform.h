// How the program fits the system it runs on, around SDL's own choices. On
// Windows and in a browser SDL's defaults are right and these do nothing.
// The settings they make on Linux are listed in expected/settings.def.
#pragma once

// Once the banner is out, before SDL_Init: SIGTERM and SIGINT become the
// program's, before SDL would take them. The first is a close request, read
// with SDL's events (QueueQuitSignal); a later one ends the program with its
// error line unless the loop comes round soon after, as it does not while a
// display that never answers holds it up, at start-up or later.
void CatchQuitSignals();

// Before SDL_Init: tells each SDL, in the form it reads, which of its
// drivers may serve: those that show a window, so that with no display to
// show on SDL_Init fails with SDL's reason, never falling back to one no
// one sees (SDL 1.2.15's text art, SDL2's off-screen driver). Where DISPLAY
// is set, sends SDL3 to X11, where SDL has a software path, but on a
// Wayland desktop at a scale above 1, where an X window shows at half its
// size: there it keeps SDL3 on Wayland and sends SDL2 there too. Keeps a
// Wayland window from shrinking on a scaled desktop, and SDL3's
// informational lines off stderr.
void PrepareVideo();

// Once SDL_SetVideoMode has returned, whatever it returned: the libraries
// SDL loaded for the window (Mesa's) registered exit handlers of their own,
// which the runtime would run before the SDL_Quit registered above. Has
// SDL_Quit run first at exit.
void QuitSdlFirstAtExit();

// Once SDL_Init has succeeded: settings that depend on the driver SDL picked
// and on the display's format.
void TuneVideo();

// Before SDL_Init, once PrepareVideo has named SDL's drivers: where SDL is
// to talk to an X display, has Xlib end the program with its error line
// when the display fails under it, from SDL's first request on.
void WatchDisplay();

// Before SDL reads its events, and on a close request (SDL reports a lost
// display as one): on Wayland, ends the program with its error line if SDL's
// connection has failed, returns otherwise.
void EndIfDisplayLost();

// At the top of each frame, before SDL reads its events: queues the close
// request of a SIGTERM or SIGINT taken since, once, and counts the frame,
// which tells a second signal that the program still comes round.
void QueueQuitSignal();
