/*
 * Questions go out over one socket, and answers are cut line by line from a buffer that outlives
 * each call, so lines left from one question are met by the next. Once gone_ is set, reads fail
 * until Close.
 */
#include "guest_agent.h"

#include "poll_until.h"

namespace fv {

bool GuestAgent::ReadLine(int timeout_ms, std::string *line)
{
	return PollUntil(timeout_ms, 0,
	                 [&](int left) {
		                 size_t end = buffer_.find('\n');
		                 if (end != std::string::npos) {
			                 *line = buffer_.substr(0, end);
			                 buffer_.erase(0, end + 1);
			                 return true;
		                 }
		                 gone_ = gone_ || !socket_.Receive(left, &buffer_);
		                 return gone_;
	                 }) &&
	       !gone_;
}

bool GuestAgent::Ping(int timeout_ms)
{
	std::string line;
	gone_ = gone_ || !socket_.Send("ping\n");
	// Other lines are skipped, so the rest of an earlier answer does not fail the ping.
	return PollUntil(timeout_ms, 0, [&](int left) { return !ReadLine(left, &line) || line == "pong"; }) &&
	       line == "pong" && !gone_;
}

std::string GuestAgent::Maps(int timeout_ms)
{
	std::string maps, line;
	if (!socket_.Send("maps\n"))
		return "";
	PollUntil(timeout_ms, 0, [&](int left) {
		if (!ReadLine(left, &line) || line == ".end")
			return true;
		if (line != "pong")
			maps += line + "\n";
		// Going on until ".end", a failed read or the timeout.
		return false;
	});
	return maps;
}

void GuestAgent::Close()
{
	socket_.Close();
	buffer_.clear();
	gone_ = false;
}

} // namespace fv
