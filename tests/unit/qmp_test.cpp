// QMP's framing as qemu sends it: what the console session takes for the
// greeting and for the answer to its command, whatever the reads cut the
// lines into and whatever comes before them.
#include "qmp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fv {
namespace {

// qemu 7.2's greeting, event and answers, as it writes them.
constexpr char kGreeting[] = "{\"QMP\": {\"version\": {\"qemu\": {\"micro\": 19, \"minor\": 2, \"major\": 7}, "
                             "\"package\": \"Debian 1:7.2+dfsg-7+deb12u7\"}, \"capabilities\": [\"oob\"]}}\r\n";
constexpr char kResume[] =
    "{\"timestamp\": {\"seconds\": 1767589200, \"microseconds\": 5120}, \"event\": \"RESUME\"}\r\n";
constexpr char kReturn1[] = "{\"return\": {}, \"id\": 1}\r\n";
constexpr char kReturn2[] = "{\"return\": {}, \"id\": 2}\r\n";
constexpr char kError3[] = "{\"id\": 3, \"error\": {\"class\": \"GenericError\", \"desc\": \"Could not open "
                           "'/tmp/fv-console-x/screen.ppm': Permission denied\"}}\r\n";

struct Framing {
	const char *name;
	// What each read brings.
	std::vector<std::string> reads;
	// What is awaited: the greeting (0), or the answer to that command.
	int64_t answer_to;
	QmpMessage::Kind kind;
	const char *text;
};

std::string Part(const char *line, size_t from, size_t to = std::string::npos)
{
	return std::string(line).substr(from, to == std::string::npos ? to : to - from);
}

const Framing kFramings[] = {
    {"Greeting", {kGreeting}, 0, QmpMessage::kGreeting, "7.2.19"},
    {"GreetingSplitAcrossReads", {Part(kGreeting, 0, 40), Part(kGreeting, 40)}, 0, QmpMessage::kGreeting, "7.2.19"},
    {"ReplySplitAcrossReads", {Part(kReturn1, 0, 12), Part(kReturn1, 12, 22), Part(kReturn1, 22)}, 1,
     QmpMessage::kReturn, ""},
    // The line's end alone in the last read.
    {"ReplyEndingInANewRead", {Part(kReturn1, 0, std::string(kReturn1).size() - 1), "\n"}, 1, QmpMessage::kReturn, ""},
    {"EventsBeforeTheReturn", {std::string(kResume) + kResume + kReturn2}, 2, QmpMessage::kReturn, ""},
    {"EventSplitAroundTheReturn", {Part(kResume, 0, 30), Part(kResume, 30) + Part(kReturn2, 0, 5), Part(kReturn2, 5)},
     2, QmpMessage::kReturn, ""},
    // An answer to a command given up on is not the next one's.
    {"AnAnswerToAnotherCommandBefore", {std::string(kReturn1) + kResume, kReturn2}, 2, QmpMessage::kReturn, ""},
    {"ErrorReply", {kError3}, 3, QmpMessage::kError,
     "GenericError: Could not open '/tmp/fv-console-x/screen.ppm': Permission denied"},
    {"ErrorAfterAnEvent", {kResume, Part(kError3, 0, 50), Part(kError3, 50)}, 3, QmpMessage::kError,
     "GenericError: Could not open '/tmp/fv-console-x/screen.ppm': Permission denied"},
};

void PrintTo(const Framing &f, std::ostream *os)
{
	*os << f.name;
}

class QmpFraming : public testing::TestWithParam<Framing> {};

// Fed read by read, the message is taken once its last read is in, not
// before, whole and for what it is.
TEST_P(QmpFraming, TakesTheAwaitedMessageOnceItsLastReadIsIn)
{
	const Framing &f = GetParam();
	QmpReader reader;
	QmpMessage message;
	for (size_t i = 0; i < f.reads.size(); ++i) {
		reader.Feed(f.reads[i]);
		bool taken = f.answer_to == 0 ? reader.TakeGreeting(&message) : reader.TakeAnswer(f.answer_to, &message);
		ASSERT_EQ(taken, i + 1 == f.reads.size()) << "after read " << i + 1 << " of " << f.reads.size();
	}
	EXPECT_EQ(message.kind, f.kind) << message.line;
	EXPECT_EQ(message.id, f.answer_to == 0 ? -1 : f.answer_to) << message.line;
	EXPECT_EQ(message.text, f.text);
	EXPECT_FALSE(reader.Next(&message)) << "left over: " << message.line;
}

INSTANTIATE_TEST_SUITE_P(Qmp, QmpFraming, testing::ValuesIn(kFramings),
                         [](const testing::TestParamInfo<Framing> &info) { return std::string(info.param.name); });

} // namespace
} // namespace fv
