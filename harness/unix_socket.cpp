/*
 * Holds one descriptor, -1 when there is none, through connecting, sending whole texts and reading
 * in bounded waits. Connect drops an earlier connection first, and Send and Receive both return
 * false without one.
 */
#include "unix_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace fv {

bool UnixSocket::Connect(const std::string &path)
{
	Close();
	fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	struct sockaddr_un address = {};
	address.sun_family = AF_UNIX;
	snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
	if (fd_ >= 0 && connect(fd_, reinterpret_cast<struct sockaddr *>(&address), sizeof address) == 0)
		return true;
	Close();
	return false;
}

bool UnixSocket::Send(const std::string &text)
{
	for (size_t done = 0; done < text.size();) {
		// MSG_NOSIGNAL turns a vanished peer into an error return here, instead of a SIGPIPE that
		// would end the process.
		ssize_t n = send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		done += static_cast<size_t>(n);
	}
	return fd_ >= 0;
}

bool UnixSocket::Receive(int timeout_ms, std::string *bytes)
{
	if (fd_ < 0)
		return false;
	struct pollfd p = {fd_, POLLIN, 0};
	int ready = poll(&p, 1, timeout_ms);
	if (ready < 0)
		return errno == EINTR;
	if (ready == 0)
		return true;
	char chunk[4096];
	ssize_t n = read(fd_, chunk, sizeof chunk);
	if (n < 0)
		return errno == EINTR || errno == EAGAIN;
	// End of file reads 0 bytes: nothing is appended and the result is false.
	bytes->append(chunk, static_cast<size_t>(n));
	return n > 0;
}

void UnixSocket::Close()
{
	if (fd_ >= 0)
		close(fd_);
	fd_ = -1;
}

} // namespace fv
