#include "procfs.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "process.h"

namespace fv {

namespace {

long StatusField(pid_t pid, const char *field)
{
	std::ifstream in("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	size_t length = strlen(field);
	while (std::getline(in, line))
		if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
			return strtol(line.c_str() + length + 1, nullptr, 10);
	return -1;
}

std::string TaskDir(pid_t pid)
{
	return "/proc/" + std::to_string(pid) + "/task";
}

} // namespace

bool ReadProcStat(pid_t pid, ProcStat *stat)
{
	std::string text = ReadFile("/proc/" + std::to_string(pid) + "/stat");
	// The command name may hold spaces and parentheses: fields follow the last ')'.
	size_t paren = text.rfind(')');
	if (paren == std::string::npos)
		return false;
	std::istringstream fields(text.substr(paren + 2));
	std::string state, skip;
	fields >> state >> stat->ppid;
	for (int field = 5; field < 14; ++field)
		fields >> skip;
	fields >> stat->utime >> stat->stime;
	stat->state = state.empty() ? '?' : state[0];
	return static_cast<bool>(fields);
}

std::map<pid_t, ProcStat> AllProcesses()
{
	std::map<pid_t, ProcStat> all;
	std::error_code ec;
	for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
		ProcStat stat;
		pid_t pid = atoi(entry.path().filename().c_str());
		if (pid > 0 && ReadProcStat(pid, &stat))
			all[pid] = stat;
	}
	return all;
}

Cpu ReadCpu(pid_t pid)
{
	ProcStat stat;
	if (!ReadProcStat(pid, &stat))
		return {};
	return {stat.utime, stat.stime};
}

double TicksToMs(long ticks)
{
	static const long hz = sysconf(_SC_CLK_TCK);
	return ticks * 1000.0 / hz;
}

double RuntimeMs(pid_t pid)
{
	double ns = 0;
	std::error_code ec;
	for (const auto &task : std::filesystem::directory_iterator(TaskDir(pid), ec)) {
		std::ifstream in(task.path() / "schedstat");
		double t = 0;
		if (in >> t)
			ns += t;
	}
	return ns / 1e6;
}

int Threads(pid_t pid)
{
	std::error_code ec;
	int n = 0;
	for (auto it = std::filesystem::directory_iterator(TaskDir(pid), ec);
	     !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
		++n;
	return n;
}

long PeakRssKb(pid_t pid)
{
	return StatusField(pid, "VmHWM");
}

long RssKb(pid_t pid)
{
	return StatusField(pid, "VmRSS");
}

bool Maps(pid_t pid, const std::string &text)
{
	std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
	std::string line;
	while (std::getline(in, line))
		if (line.find(text) != std::string::npos)
			return true;
	return false;
}

// The GL and EGL dispatch libraries (libGL, libGLX, libOpenGL, libEGL,
// libGLdispatch), Mesa's (libGLX_mesa, libEGL_mesa, libglapi), its drivers:
// the DRI modules up to Mesa 24 (swrast_dri.so), libgallium-VERSION.so and
// libdril_dri.so after, and the LLVM that llvmpipe uses (libLLVM-15.so.1,
// libLLVM.so.21.1). Not libgbm or libdrm, which Debian's SDL2 and SDL3 link
// for their KMS drivers and so are there whenever SDL is, drawing or not.
std::set<std::string> GlLibraries(pid_t pid)
{
	static const char *const kPrefixes[] = {"libGL", "libOpenGL", "libEGL", "libglapi", "libLLVM", "libgallium"};
	static const char *const kParts[] = {"mesa", "llvmpipe", "gallium", "_dri."};
	std::set<std::string> found;
	std::istringstream maps(ReadFile("/proc/" + std::to_string(pid) + "/maps"));
	std::string line;
	while (std::getline(maps, line)) {
		size_t at = line.find('/');
		if (at == std::string::npos)
			continue;
		std::string path = line.substr(at);
		std::string name = path.substr(path.rfind('/') + 1);
		// Libraries only: Mesa's shared memory (memfd:mesa-shared) goes with
		// them anyway.
		if (name.find(".so") == std::string::npos)
			continue;
		bool gl = path.find("/dri/") != std::string::npos;
		for (const char *p : kPrefixes)
			gl = gl || name.compare(0, strlen(p), p) == 0;
		for (const char *p : kParts)
			gl = gl || name.find(p) != std::string::npos;
		if (gl)
			found.insert(name);
	}
	return found;
}

bool GlLoaded(pid_t pid)
{
	return !GlLibraries(pid).empty();
}

} // namespace fv
