// What /proc tells of a running process: its state and CPU time, its
// threads, its memory and the files it maps.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>

namespace fv {

// A process's state, parent and CPU time, from /proc/PID/stat.
struct ProcStat {
	char state = '?';   // R running, S sleeping, Z zombie, ...
	pid_t ppid = -1;
	long utime = 0, stime = 0; // clock ticks, all threads
};
// False when the process is gone.
bool ReadProcStat(pid_t pid, ProcStat *stat);
// Every process that can be read, by PID.
std::map<pid_t, ProcStat> AllProcesses();

// CPU time in clock ticks, all threads, user and system (zero when gone).
struct Cpu {
	long user = 0, sys = 0;
};
Cpu ReadCpu(pid_t pid);
double TicksToMs(long ticks);
// Time on a CPU in ms, summed over the live threads, from
// /proc/PID/task/*/schedstat: finer than the clock ticks of /proc/PID/stat,
// which give the user/sys split.
double RuntimeMs(pid_t pid);
// The threads of a running process (0 when gone).
int Threads(pid_t pid);

// Peak and current resident set of a running process, in KiB (-1 if unknown).
long PeakRssKb(pid_t pid);
long RssKb(pid_t pid);

// True when the running process has a mapping whose path contains text.
bool Maps(pid_t pid, const std::string &text);
// The files mapped into a running process that belong to OpenGL or EGL (file
// names); GL is loaded when there is any.
std::set<std::string> GlLibraries(pid_t pid);
bool GlLoaded(pid_t pid);

} // namespace fv
