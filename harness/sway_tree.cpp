// The tree swaymsg writes, read through json-glib: in every harness, as it
// needs no compositor.
#include <json-glib/json-glib.h>

#include "sway.h"

namespace fv {

namespace {

// The focused node's pid under node, or -1; *found once a focused node is
// seen, with or without a pid of its own (a workspace has none).
pid_t FocusedPidIn(JsonNode *node, bool *found)
{
	if (!JSON_NODE_HOLDS_OBJECT(node))
		return -1;
	JsonObject *object = json_node_get_object(node);
	if (json_object_get_boolean_member_with_default(object, "focused", FALSE)) {
		*found = true;
		return static_cast<pid_t>(json_object_get_int_member_with_default(object, "pid", -1));
	}
	for (const char *children : {"nodes", "floating_nodes"}) {
		JsonNode *member = json_object_get_member(object, children);
		JsonArray *array = member && JSON_NODE_HOLDS_ARRAY(member) ? json_node_get_array(member) : nullptr;
		for (guint i = 0; array && i < json_array_get_length(array); ++i) {
			pid_t pid = FocusedPidIn(json_array_get_element(array, i), found);
			if (*found)
				return pid;
		}
	}
	return -1;
}

} // namespace

pid_t FocusedPid(const std::string &tree)
{
	JsonParser *parser = json_parser_new();
	bool found = false;
	pid_t pid = -1;
	if (json_parser_load_from_data(parser, tree.data(), static_cast<gssize>(tree.size()), nullptr))
		pid = FocusedPidIn(json_parser_get_root(parser), &found);
	g_object_unref(parser);
	return pid;
}

} // namespace fv
