// The console guest's agent on its "ask" port (console/init's ask): it
// answers a ping once the guest has booted, and tells what the program it
// runs maps. Its lines are read whole; a ping not yet answered when given up
// on is answered later, among the next question's lines.
#pragma once

#include <string>

#include "unix_socket.h"

namespace fv {

class GuestAgent {
public:
	// False while qemu does not listen at path, the port's socket.
	bool Connect(const std::string &path) { return socket_.Connect(path); }
	bool Connected() const { return socket_.Connected(); }
	// Whether qemu has closed the port.
	bool Gone() const { return gone_; }
	// Whether it answers a ping within timeout_ms.
	bool Ping(int timeout_ms);
	// What the running program maps, as the guest's /proc/PID/maps lists
	// it, as far as it came within timeout_ms.
	std::string Maps(int timeout_ms);
	void Close();

private:
	// The next line it says, within timeout_ms.
	bool ReadLine(int timeout_ms, std::string *line);

	UnixSocket socket_;
	std::string buffer_;
	bool gone_ = false;
};

} // namespace fv
