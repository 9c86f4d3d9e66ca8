/*
 * Collects what a failed case leaves behind in a directory of its own. EvidenceDir picks the path,
 * and KeepEvidence empties it and tries each item separately, so that one failure ends up in the
 * returned line and does not stop the others.
 */
#include "evidence.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fv {

namespace fs = std::filesystem;

std::string EvidenceDir(const std::string &case_name)
{
	// "kwin/keys" becomes "kwin_keys", one directory instead of two nested ones.
	std::string name = case_name;
	for (char &c : name)
		if (c == '/')
			c = '_';
	const char *root = getenv("FV_EVIDENCE_DIR");
	if (root && *root)
		return (fs::path(root) / name).string();
	std::error_code failed;
	fs::path here = fs::current_path(failed);
	for (fs::path dir = here; !dir.empty(); dir = dir.parent_path()) {
		if (fs::exists(dir / "CMakeCache.txt", failed))
			return (dir / "Testing" / "Evidence" / name).string();
		// The root is its own parent, so the loop would not end on an empty path there.
		if (dir == dir.parent_path())
			break;
	}
	return (here / "Evidence" / name).string();
}

namespace {

bool WriteText(const fs::path &path, const std::string &text)
{
	FILE *f = fopen(path.c_str(), "wb");
	if (!f)
		return false;
	bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
	// fclose writes out what is still buffered, so its result counts too. It stands first in the
	// condition so that the file is closed even after a short write.
	return fclose(f) == 0 && written;
}

} // namespace

std::string KeepEvidence(const std::string &dir, Session *session, const Image *checked, const Child *program)
{
	std::error_code failed;
	// Clears out an earlier run's files, which could be taken for this one's.
	fs::remove_all(dir, failed);
	fs::create_directories(dir, failed);
	if (failed)
		return "no evidence kept: cannot make " + dir + ": " + failed.message();
	std::string kept, missing, error;
	// Builds both halves of the returned line: a kept item adds " screen.png", a failed one "; no
	// screen.png: " and the reason.
	auto note = [&](bool ok, const std::string &what, const std::string &why) {
		if (ok)
			kept += " " + what;
		else
			missing += "; no " + what + (why.empty() ? "" : ": " + why);
	};
	if (session) {
		Image screen;
		bool read = session->Screen(&screen, &error);
		// The reason is passed by reference, so note sees what WritePng stored whichever argument
		// is evaluated first.
		note(read && WritePng(screen, dir + "/screen.png", &error), "screen.png", error);
		if (read) {
			// Where the screen shows the fill colour (white) and where not
			// (black), as a difference image would.
			Image fill = screen;
			// With masks of 1, Channel turns a pixel of 1 into 255 in all three colours, white,
			// and 0 into black.
			fill.red_mask = fill.green_mask = fill.blue_mask = 1;
			for (size_t i = 0; i < fill.pixels.size(); ++i)
				fill.pixels[i] = IsFill(screen, screen.pixels[i]);
			note(WritePng(fill, dir + "/fill.png", &error), "fill.png", error);
			kept += " (" + DescribeFill(screen) + ")";
		}
		std::string logs = session->LogDir();
		// None when the session keeps no logs (an empty path).
		for (const auto &entry : fs::directory_iterator(logs, failed)) {
			if (!entry.is_regular_file(failed) || entry.path().extension() != ".log")
				continue;
			std::error_code copy_failed;
			fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename(),
			              fs::copy_options::overwrite_existing, copy_failed);
			note(!copy_failed, entry.path().filename().string(), copy_failed.message());
		}
	}
	if (checked && !checked->pixels.empty()) {
		// Drops a reason left over from the screen, which would otherwise be given for this image.
		error.clear();
		note(WritePng(*checked, dir + "/checked.png", &error), "checked.png", error);
	}
	if (program && program->pid > 0) {
		// Holds only what Pump has read from the program so far.
		note(WriteText(fs::path(dir) / "stdout.txt", program->out), "stdout.txt", "");
		note(WriteText(fs::path(dir) / "stderr.txt", program->err), "stderr.txt", "");
	}
	return "evidence kept in " + dir + ":" + (kept.empty() ? " nothing" : kept) + missing;
}

} // namespace fv
