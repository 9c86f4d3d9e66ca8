/*
 * Speaks QMP over a socket, one command at a time: a command becomes one line of JSON, is sent,
 * and the socket is then read until the answer with the same id turns up. Received bytes gather in
 * the reader's buffer, are cut at newlines, parsed and classified, and whatever precedes the
 * wanted message is dropped, so events are never handed to a caller. Connect, then Begin, must
 * succeed before Execute, through which the screen and key commands go.
 */
#include "qmp.h"

#include <json-glib/json-glib.h>

#include "poll_until.h"

namespace fv {

namespace {

// qemu answers at once, but for the loaded machine's delays: this bounds a
// hang only.
constexpr int kAnswerMs = 30000;

// Empty when the member is absent, null or not a string: the type is checked first because a
// std::string cannot be built from the null pointer json-glib would give.
std::string StringMember(JsonObject *object, const char *name)
{
	JsonNode *node = json_object_get_member(object, name);
	return node && JSON_NODE_HOLDS_VALUE(node) && json_node_get_value_type(node) == G_TYPE_STRING
	           ? json_node_get_string(node)
	           : "";
}

// The message of what the object says.
void Classify(JsonObject *object, QmpMessage *message)
{
	// Without an integer id the message keeps -1, which matches no command, since Execute counts
	// from 1.
	JsonNode *id = json_object_get_member(object, "id");
	if (id && JSON_NODE_HOLDS_VALUE(id) && json_node_get_value_type(id) == G_TYPE_INT64)
		message->id = json_node_get_int(id);
	JsonNode *member;
	if ((member = json_object_get_member(object, "QMP")) && JSON_NODE_HOLDS_OBJECT(member)) {
		message->kind = QmpMessage::kGreeting;
		JsonNode *version = json_object_get_member(json_node_get_object(member), "version");
		JsonNode *qemu = version && JSON_NODE_HOLDS_OBJECT(version)
		                     ? json_object_get_member(json_node_get_object(version), "qemu")
		                     : nullptr;
		// Grows as "7", "7.2", "7.2.0"; a part that is absent counts as 0.
		if (qemu && JSON_NODE_HOLDS_OBJECT(qemu))
			for (const char *part : {"major", "minor", "micro"})
				message->text += (message->text.empty() ? "" : ".") +
				                 std::to_string(json_object_get_int_member_with_default(json_node_get_object(qemu),
				                                                                        part, 0));
	} else if (json_object_has_member(object, "return")) {
		// The returned value is not extracted: callers learn of success only, though the raw text
		// stays in line.
		message->kind = QmpMessage::kReturn;
	} else if ((member = json_object_get_member(object, "error")) && JSON_NODE_HOLDS_OBJECT(member)) {
		message->kind = QmpMessage::kError;
		JsonObject *error = json_node_get_object(member);
		message->text = StringMember(error, "class") + ": " + StringMember(error, "desc");
	} else if (json_object_has_member(object, "event")) {
		message->kind = QmpMessage::kEvent;
		message->text = StringMember(object, "event");
	}
}

QmpMessage Parse(const std::string &line)
{
	QmpMessage message;
	message.line = line;
	JsonParser *parser = json_parser_new();
	// A line that does not parse is no failure here: the message stays kOther and still carries
	// the line.
	if (json_parser_load_from_data(parser, line.data(), static_cast<gssize>(line.size()), nullptr)) {
		JsonNode *root = json_parser_get_root(parser);
		if (root && JSON_NODE_HOLDS_OBJECT(root))
			Classify(json_node_get_object(root), &message);
	}
	// The parser owns the tree, so it goes only after Classify has copied the strings out.
	g_object_unref(parser);
	return message;
}

} // namespace

bool QmpReader::Next(QmpMessage *message)
{
	size_t end = buffer_.find('\n');
	if (end == std::string::npos)
		return false;
	*message = Parse(buffer_.substr(0, end));
	// Takes the newline too; a partial line after it stays until a later Feed completes it.
	buffer_.erase(0, end + 1);
	return true;
}

bool QmpReader::TakeGreeting(QmpMessage *greeting)
{
	while (Next(greeting))
		if (greeting->kind == QmpMessage::kGreeting)
			return true;
	return false;
}

// If command 3 timed out and its answer comes while 4 is awaited, the id check drops it instead of
// taking it for 4's. On false, *answer may hold the last message dropped.
bool QmpReader::TakeAnswer(int64_t id, QmpMessage *answer)
{
	while (Next(answer))
		if ((answer->kind == QmpMessage::kReturn || answer->kind == QmpMessage::kError) && answer->id == id)
			return true;
	return false;
}

std::string QmpCommand(int64_t id, const char *command, JsonNode *arguments)
{
	JsonBuilder *builder = json_builder_new();
	json_builder_begin_object(builder);
	json_builder_set_member_name(builder, "execute");
	json_builder_add_string_value(builder, command);
	if (arguments) {
		json_builder_set_member_name(builder, "arguments");
		// The builder takes ownership of arguments, so no caller may unref them afterwards.
		json_builder_add_value(builder, arguments);
	}
	json_builder_set_member_name(builder, "id");
	json_builder_add_int_value(builder, id);
	json_builder_end_object(builder);
	JsonNode *root = json_builder_get_root(builder);
	JsonGenerator *generator = json_generator_new();
	json_generator_set_root(generator, root);
	// The generator does not indent by default and JSON escapes newlines within strings, so the
	// newline added below is the line's only one.
	gchar *text = json_generator_to_data(generator, nullptr);
	std::string line = std::string(text) + "\n";
	g_free(text);
	g_object_unref(generator);
	json_node_unref(root);
	g_object_unref(builder);
	return line;
}

template <typename Take> bool QmpClient::Await(Take take)
{
	bool gone = false;
	return PollUntil(kAnswerMs, 0,
	                 [&](int left) {
		                 // The buffer is tried before the socket: an earlier read may have brought
		                 // the message already, and waiting for more bytes could then last until
		                 // the timeout.
		                 if (take())
			                 return true;
		                 std::string bytes;
		                 gone = !socket_.Receive(left, &bytes);
		                 reader_.Feed(bytes);
		                 // A lost connection also ends the polling with true; the test of gone
		                 // after it turns that into false.
		                 return gone;
	                 }) &&
	       !gone;
}

bool QmpClient::Begin(std::string *error)
{
	QmpMessage greeting;
	if (!Await([&] { return reader_.TakeGreeting(&greeting); })) {
		*error = "qemu's QMP did not greet";
		return false;
	}
	return Execute("qmp_capabilities", nullptr, error);
}

bool QmpClient::Execute(const char *command, JsonNode *arguments, std::string *error)
{
	const int64_t id = ++last_id_;
	QmpMessage answer;
	// Building the line consumes arguments even if the send fails; a failed send skips the wait
	// and shares the error text.
	if (!socket_.Send(QmpCommand(id, command, arguments)) ||
	    !Await([&] { return reader_.TakeAnswer(id, &answer); })) {
		*error = std::string("qemu's QMP did not answer ") + command;
		return false;
	}
	if (answer.kind == QmpMessage::kReturn)
		return true;
	*error = std::string("qemu's QMP: ") + command + ": " + answer.text;
	return false;
}

bool QmpClient::Screendump(const std::string &path, std::string *error)
{
	JsonBuilder *builder = json_builder_new();
	json_builder_begin_object(builder);
	json_builder_set_member_name(builder, "filename");
	json_builder_add_string_value(builder, path.c_str());
	json_builder_end_object(builder);
	JsonNode *arguments = json_builder_get_root(builder);
	g_object_unref(builder);
	// It is qemu that opens the file, so a relative path would be resolved in qemu's working
	// directory.
	return Execute("screendump", arguments, error);
}

// Sends a single transition: a full key press takes two calls, down true and then false.
bool QmpClient::Key(const char *qcode, bool down, std::string *error)
{
	// {"events": [{"type": "key", "data": {"down": ..., "key": {"type": "qcode", "data": qcode}}}]}
	JsonBuilder *builder = json_builder_new();
	json_builder_begin_object(builder);
	json_builder_set_member_name(builder, "events");
	json_builder_begin_array(builder);
	json_builder_begin_object(builder);
	json_builder_set_member_name(builder, "type");
	json_builder_add_string_value(builder, "key");
	json_builder_set_member_name(builder, "data");
	json_builder_begin_object(builder);
	json_builder_set_member_name(builder, "down");
	json_builder_add_boolean_value(builder, down);
	json_builder_set_member_name(builder, "key");
	json_builder_begin_object(builder);
	json_builder_set_member_name(builder, "type");
	json_builder_add_string_value(builder, "qcode");
	json_builder_set_member_name(builder, "data");
	json_builder_add_string_value(builder, qcode);
	// The ends close, in order, the inner key, data, the event, the events array and the whole
	// object.
	json_builder_end_object(builder);
	json_builder_end_object(builder);
	json_builder_end_object(builder);
	json_builder_end_array(builder);
	json_builder_end_object(builder);
	JsonNode *arguments = json_builder_get_root(builder);
	g_object_unref(builder);
	return Execute("input-send-event", arguments, error);
}

void QmpClient::Close()
{
	socket_.Close();
	// A fresh reader discards any half line, which would otherwise be joined to the first bytes of
	// a new connection. last_id_ is kept, so ids go on rising.
	reader_ = QmpReader();
}

} // namespace fv
