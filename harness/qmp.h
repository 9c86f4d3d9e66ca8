// qemu's machine protocol (QMP) as the console session speaks it on qemu's
// socket: JSON objects, one a line, read and written with json-glib. qemu
// greets, takes qmp_capabilities, then answers each command with the
// command's id; its events come in between, unasked. Its package:
// libjson-glib-dev.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "unix_socket.h"

typedef struct _JsonNode JsonNode;

namespace fv {

struct QmpMessage {
	enum Kind { kGreeting, kReturn, kError, kEvent, kOther };
	Kind kind = kOther;
	// kReturn, kError: the id of the command answered (-1: none).
	int64_t id = -1;
	// kGreeting: qemu's version (7.2.0); kError: its class and description;
	// kEvent: its name.
	std::string text;
	std::string line; // as it came
};

// What qemu has said, fed as it is read, taken out a whole message at a
// time; a line that is no JSON object is kOther.
class QmpReader {
public:
	void Feed(std::string_view bytes) { buffer_.append(bytes); }
	// The next whole message; false until one has come.
	bool Next(QmpMessage *message);
	// Takes messages out up to the greeting, or up to the answer to the
	// command of that id (its return or its error), dropping those before it:
	// events, answers to commands given up on. False until it has come.
	bool TakeGreeting(QmpMessage *greeting);
	bool TakeAnswer(int64_t id, QmpMessage *answer);

private:
	std::string buffer_;
};

// The line of a command: its arguments a JSON object (taken; null: none).
std::string QmpCommand(int64_t id, const char *command, JsonNode *arguments);

class QmpClient {
public:
	// False while qemu does not listen at path.
	bool Connect(const std::string &path) { return socket_.Connect(path); }
	bool Connected() const { return socket_.Connected(); }
	// Reads the greeting and ends the capabilities' negotiation: from then on
	// qemu takes commands.
	bool Begin(std::string *error);
	// A command and its answer; false with *error when it fails or none comes.
	bool Execute(const char *command, JsonNode *arguments, std::string *error);
	// The display device's screen, written to path as a PPM.
	bool Screendump(const std::string &path, std::string *error);
	// A key of the guest's keyboard, by its QEMU code (esc), down or up.
	bool Key(const char *qcode, bool down, std::string *error);
	void Close();

private:
	// Reads until take() has taken a message; false when none comes.
	template <typename Take> bool Await(Take take);

	UnixSocket socket_;
	QmpReader reader_;
	int64_t last_id_ = 0;
};

} // namespace fv
