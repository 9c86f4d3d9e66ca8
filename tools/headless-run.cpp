// Shows fenetre-verte at work where no display can be reached: runs it in a
// private X session, saves a screenshot of its window, presses Escape and
// reports what it wrote and how it ended.
#include "harness.h"

#include <cstdio>
#include <string>

int main(int argc, char *argv[])
{
	if (argc != 3) {
		fprintf(stderr, "usage: %s PROGRAM SCREENSHOT.png\n", argv[0]);
		return 2;
	}
	std::string error;
	std::unique_ptr<fv::Session> session = fv::MakeSession(fv::kXvfb, &error);
	if (!session || !session->Start(&error)) {
		fprintf(stderr, "%s\n", error.c_str());
		return 2;
	}
	fv::ChildOptions options;
	options.argv = {argv[1]};
	session->Environment(&options);
	std::string display;
	for (const auto &e : options.setenv)
		if (e.first == "DISPLAY")
			display = e.second;
	printf("No display reachable: running on a private Xvfb (%s, 16 bits per pixel).\n", display.c_str());
	fflush(stdout);

	fv::Child child;
	double start = fv::NowMs();
	if (!fv::Spawn(options, &child, &error)) {
		fprintf(stderr, "%s\n", error.c_str());
		return 2;
	}

	bool shown = session->WaitForWindow(&child, session->Kind().window_ms, &error);
	if (shown) {
		fv::Image image;
		if (session->Capture(&image, &error) && fv::WritePng(image, argv[2], &error))
			printf("Window %dx%d, uniformly dark green; screenshot: %s\n", image.width, image.height, argv[2]);
		else
			fprintf(stderr, "screenshot failed: %s\n", error.c_str());
	} else {
		fprintf(stderr, "The window did not show the dark green fill: %s.\n", error.c_str());
	}

	// Let the window live for about two seconds, then press Escape.
	while (fv::NowMs() - start < 2000 && !child.exited)
		fv::Pump(&child, 50);
	if (shown) {
		printf("Pressing Escape.\n");
		session->SendEscape(true, &error);
		session->SendEscape(false, &error);
	}
	if (!fv::WaitExit(&child, 5000)) {
		fprintf(stderr, "The program did not end; killing it.\n");
		fv::Kill(&child);
	}
	session->Stop();

	printf("\n--- standard output ---\n%s", child.out.c_str());
	printf("--- standard error ---\n%s\n", child.err.c_str());
	int code = fv::ExitCode(child);
	printf("--- exit status: %d ---\n", code);
	return code;
}
