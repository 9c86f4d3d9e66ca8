// A Unix stream socket another process serves, as the console session
// reaches qemu's QMP and its guest's agent: connected once it listens,
// written whole, read with a bound.
#pragma once

#include <string>

namespace fv {

class UnixSocket {
public:
	UnixSocket() = default;
	~UnixSocket() { Close(); }
	UnixSocket(const UnixSocket &) = delete;
	UnixSocket &operator=(const UnixSocket &) = delete;

	// False while nothing listens at path.
	bool Connect(const std::string &path);
	bool Connected() const { return fd_ >= 0; }
	// False once the peer has gone.
	bool Send(const std::string &text);
	// Appends to *bytes what comes within timeout_ms, nothing when nothing
	// came; false once the peer has gone.
	bool Receive(int timeout_ms, std::string *bytes);
	void Close();

private:
	int fd_ = -1;
};

} // namespace fv
