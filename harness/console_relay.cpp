// The program as the console session runs it: started in the guest by its
// agent (the "ctl" port), in this process's environment and directory, its
// stdout and stderr copied here from the files the guest's output ports
// write, SIGTERM passed on, and its exit status made this process's own, so
// that the tests watch the guest's program as a child of their own.
//   fv-console-relay DIR PROGRAM [ARG...]
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char **environ;

namespace {

volatile sig_atomic_t terminate_asked = 0;

void OnTerm(int)
{
	terminate_asked = 1;
}

// A word as the guest's shell reads it back: single-quoted.
std::string Quote(const std::string &word)
{
	std::string quoted = "'";
	for (char c : word)
		quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return quoted + "'";
}

bool WriteAll(int fd, const std::string &text)
{
	for (size_t done = 0; done < text.size();) {
		ssize_t n = write(fd, text.data() + done, text.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		done += static_cast<size_t>(n);
	}
	return true;
}

// What a port's file holds past *offset, copied to fd.
void Copy(const std::string &path, off_t *offset, int fd)
{
	FILE *file = fopen(path.c_str(), "rb");
	if (!file)
		return;
	if (fseeko(file, *offset, SEEK_SET) == 0) {
		char chunk[4096];
		size_t n;
		while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) {
			WriteAll(fd, std::string(chunk, n));
			*offset += static_cast<off_t>(n);
		}
	}
	fclose(file);
}

off_t SizeOf(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: %s DIR PROGRAM [ARG...]\n", argv[0]);
		return 2;
	}
	const std::string dir = argv[1];
	const std::string out = dir + "/out", err = dir + "/err";
	off_t out_at = SizeOf(out), err_at = SizeOf(err);

	struct sigaction action = {};
	action.sa_handler = OnTerm;
	sigaction(SIGTERM, &action, nullptr);
	signal(SIGPIPE, SIG_IGN);

	int ctl = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	snprintf(address.sun_path, sizeof address.sun_path, "%s/ctl", dir.c_str());
	if (connect(ctl, reinterpret_cast<struct sockaddr *>(&address), sizeof address) != 0) {
		fprintf(stderr, "fv-console-relay: %s: %s\n", address.sun_path, strerror(errno));
		return 125;
	}

	// The guest's shell runs: cd DIR && exec env -i NAME=VALUE... PROGRAM ARG...
	char cwd[4096];
	std::string line = "run cd " + Quote(getcwd(cwd, sizeof cwd) ? cwd : "/") + " && exec env -i";
	for (char **e = environ; *e; ++e)
		line += " " + Quote(*e);
	for (int i = 2; i < argc; ++i)
		line += " " + Quote(argv[i]);
	if (!WriteAll(ctl, line + "\n")) {
		fprintf(stderr, "fv-console-relay: the guest's agent is gone\n");
		return 125;
	}

	std::string reply;
	bool term_sent = false;
	for (;;) {
		if (terminate_asked && !term_sent)
			term_sent = WriteAll(ctl, "term\n");
		struct pollfd p = {ctl, POLLIN, 0};
		int ready = poll(&p, 1, 20);
		Copy(out, &out_at, 1);
		Copy(err, &err_at, 2);
		if (ready <= 0)
			continue;
		char chunk[256];
		ssize_t n = read(ctl, chunk, sizeof chunk);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			fprintf(stderr, "fv-console-relay: the guest's agent is gone\n");
			return 125;
		}
		reply.append(chunk, static_cast<size_t>(n));
		size_t at = reply.find("exit ");
		if (at == std::string::npos || reply.find('\n', at) == std::string::npos)
			continue;
		// The guest's writes return once the host has them: all the output is
		// in the files by now.
		Copy(out, &out_at, 1);
		Copy(err, &err_at, 2);
		int status = atoi(reply.c_str() + at + 5);
		if (status > 128) {
			// Ended by a signal there: by the same one here.
			signal(status - 128, SIG_DFL);
			raise(status - 128);
		}
		return status;
	}
}
