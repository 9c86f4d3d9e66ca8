// Shows fenetre-verte at work where no display can be reached: runs it on a
// private X server, saves a screenshot of its window, presses Escape and
// reports what it wrote and how it ended.
#include "harness.h"

#include <X11/keysym.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char *argv[])
{
	if (argc != 3) {
		fprintf(stderr, "usage: %s PROGRAM SCREENSHOT.png\n", argv[0]);
		return 2;
	}
	std::string error;
	fv::XServer server;
	if (!fv::StartXvfb(&server, 16, &error)) {
		fprintf(stderr, "%s\n", error.c_str());
		return 2;
	}
	printf("No display reachable: running on a private Xvfb (%s, 16 bits per pixel).\n",
	       server.display.c_str());
	fflush(stdout);

	Display *dpy = fv::Connect(server.display);
	fv::Child child;
	fv::ChildOptions options;
	options.argv = {argv[1]};
	options.setenv = {{"DISPLAY", server.display}};
	double start = fv::NowMs();
	if (!dpy || !fv::Spawn(options, &child, &error)) {
		fprintf(stderr, "%s\n", dpy ? error.c_str() : "cannot connect to Xvfb");
		fv::StopXvfb(&server);
		return 2;
	}

	Window window = fv::WaitForWindowShowing(dpy, 320, 240, fv::kGreen565, 5000);
	if (window != None) {
		fv::Image image;
		if (fv::Capture(dpy, window, &image) && fv::WritePng(image, argv[2], &error))
			printf("Window %dx%d, uniformly dark green; screenshot: %s\n", image.width,
			       image.height, argv[2]);
		else
			fprintf(stderr, "screenshot failed: %s\n", error.c_str());
	} else {
		fprintf(stderr, "The window did not show the dark green fill.\n");
	}

	// Let the window live for about two seconds, then press Escape.
	while (fv::NowMs() - start < 2000 && !child.exited)
		fv::Pump(&child, 50);
	if (window != None) {
		printf("Pressing Escape.\n");
		fv::SendKey(dpy, window, XK_Escape, true);
		fv::SendKey(dpy, window, XK_Escape, false);
	}
	if (!fv::WaitExit(&child, 5000)) {
		fprintf(stderr, "The program did not end; killing it.\n");
		fv::Kill(&child);
	}
	XCloseDisplay(dpy);
	fv::StopXvfb(&server);

	printf("\n--- standard output ---\n%s", child.out.c_str());
	printf("--- standard error ---\n%s\n", child.err.c_str());
	int code = fv::ExitCode(child);
	printf("--- exit status: %d ---\n", code);
	return code;
}
