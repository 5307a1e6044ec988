#include "scan/message_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "config/configuration.h"
#include "core/run_context.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "services/file_services.h"
#include "support/fakes.h"
#include "support/user_entries.h"

namespace passon {
namespace {

namespace fx = passon::fixture;
using test::StoreUserEntries;
using test::TestPlatform;

constexpr char kConfigured[] = "JOHN DOE";
constexpr char kNotConfigured[] = "SOMEONE ELSE";

// Message n as the file holds it: a header and a text of `length` bytes.
std::string Message(uint16_t number, size_t length, const char* to = kConfigured) {
  const fx::Bytes bytes = fx::EncodeMessage(fx::Message{
      .number = number, .from = "SYSOP", .to = to, .subject = "Hi",
      .text = std::string(length, 'x')});
  return std::string(bytes.begin(), bytes.end());
}

// The file with the message at `at` given another number in its header.
std::string Renumbered(std::string file, size_t at, uint16_t number) {
  file[at + 4] = static_cast<char>(number & 0xFF);
  file[at + 5] = static_cast<char>(number >> 8);
  return file;
}

// Stops the walk after the message with this number, as ESC pressed then.
class RecordingListener : public WalkListener {
 public:
  RecordingListener(RunContext& ctx, int32_t stop_after) : ctx_(ctx), stop_after_(stop_after) {}
  std::vector<int32_t> forwarded;
  void Forward() override { forwarded.push_back(ctx_.message.number); }
  bool StopRequested() override { return ctx_.message.number == stop_after_; }

 private:
  RunContext& ctx_;
  int32_t stop_after_;
};

struct WalkResult {
  WalkEnd end = WalkEnd::AtFileEnd;
  int32_t highest = 0;
  std::vector<int32_t> forwarded;
  std::optional<WalkPosition> next;  // where the next run may start
};

// Conference 2's message file MSG2.DAT, walked as the scan walks it, with
// JOHN DOE the one configured user.
struct WalkFixture {
  TestPlatform tp;
  RunContext& ctx = tp.context();
  WalkBuffers buffers;

  WalkFixture() {
    StoreUserEntries(ctx, {"JOHN DOE PASSON=john@example.org"});
    ctx.config.output_conference = 1;
    ctx.text_block_size = 1024;
  }

  // The walk from `known` (an earlier run's entry, or none), with the mark
  // written as the scan writes it.
  WalkResult Walk(const std::string& file, const WalkPosition* known, int32_t stored_value,
                  int32_t stop_after) {
    tp.dir.Write("MSG2.DAT", file);
    ctx.file_services.OpenOrCloseFile(kOpenMessageFileFunction, tp.dir.Path("MSG2.DAT"), 0, 0,
                                      ctx.message_file_handle, ctx.ecode);
    EXPECT_EQ(ctx.ecode, 0);
    ConferenceValues conference{.current_conference = 2, .stored_value = stored_value};
    RecordingListener listener(ctx, stop_after);
    MessageWalk walk(ctx, conference, buffers, listener,
                     FindWalkStart(ctx, known, stored_value, buffers));
    WalkResult result;
    result.end = walk.Walk();
    result.highest = walk.highest();
    result.forwarded = listener.forwarded;
    const int32_t mark = result.end == WalkEnd::AtFileEnd
                             ? walk.highest()
                             : std::max(stored_value, walk.highest());
    result.next = walk.NextStart(mark, ctx.platform.clock.UnixSeconds());
    CloseHandle(ctx.file_services, ctx.message_file_handle, ctx.ecode);
    return result;
  }
};

TEST(MessageWalkTest, EachFileEndsItsWalkWhereItsMessagesStopBeingWhole) {
  const std::string one = Message(1, 40);
  const std::string two = Message(2, 80);
  const std::string three = Message(3, 120);
  const std::string other_one = Message(1, 40, kNotConfigured);
  const std::string other_two = Message(2, 80, kNotConfigured);
  const size_t none = 0;  // no next start
  struct Case {
    const char* label;
    std::string earlier;  // what an earlier walk saw (from no mark); empty: none
    std::string file;     // what this walk sees
    int32_t stored_value;
    int32_t stop_after;   // ESC after this message number; 0: never
    WalkEnd end;
    int32_t highest;
    std::vector<int32_t> forwarded;
    size_t next_position;  // 0: the next run walks from the first message
    size_t next_header_position;
  };
  const Case cases[] = {
      {"an empty file", "", "", 0, 0, WalkEnd::AtFileEnd, 0, {}, none, 0},
      {"two whole messages", "", one + two, 0, 0, WalkEnd::AtFileEnd, 2, {1, 2},
       one.size() + two.size(), one.size()},
      {"a header cut short", "", one + two.substr(0, 100), 0, 0, WalkEnd::CutShort, 1, {1},
       one.size(), 0},
      {"a configured user's text cut short", "", one + two.substr(0, 348 + 30), 0, 0,
       WalkEnd::CutShort, 1, {1}, one.size(), 0},
      // Neither forwarded nor counted as seen: its mark stays at 1.
      {"another user's last text cut short", "", other_one + other_two.substr(0, 348 + 30), 0, 0,
       WalkEnd::CutShort, 1, {}, none, 0},
      {"ESC after the first message", "", one + two + three, 0, 1, WalkEnd::Stopped, 1, {1},
       one.size(), 0},
      // Not seen either, though the walk ended by ESC.
      {"ESC after another user's last text cut short", "",
       other_one + other_two.substr(0, 348 + 30), 0, 2, WalkEnd::Stopped, 1, {},
       other_one.size(), 0},
      // Message 1 renumbered after the earlier walk: only a walk from the
      // first message sees it.
      {"resumed past the messages walked before", one + two,
       Renumbered(one + two + three, 0, 60), 2, 0, WalkEnd::AtFileEnd, 3, {3},
       one.size() + two.size() + three.size(), one.size() + two.size()},
      {"a start whose last header changed since", one + two,
       Renumbered(Renumbered(one + two, one.size(), 7), 0, 60), 2, 0, WalkEnd::AtFileEnd, 60,
       {60, 7}, one.size() + two.size(), one.size()},
      // Cut inside message 2's text, which is not new: not read, not seen.
      {"a file shorter than the position kept", one + two,
       Renumbered(one + two, 0, 60).substr(0, one.size() + two.size() - 1), 2, 0,
       WalkEnd::CutShort, 60, {60}, none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WalkFixture f;
    std::optional<WalkPosition> known;
    if (!c.earlier.empty()) {
      known = f.Walk(c.earlier, nullptr, 0, 0).next;
      ASSERT_TRUE(known.has_value());
    }
    const WalkResult result = f.Walk(c.file, known ? &*known : nullptr, c.stored_value,
                                     c.stop_after);
    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.highest, c.highest);
    EXPECT_EQ(result.forwarded, c.forwarded);
    if (c.next_position == none) {
      EXPECT_FALSE(result.next.has_value()) << result.next->position;
    } else {
      ASSERT_TRUE(result.next.has_value());
      EXPECT_EQ(result.next->position, c.next_position);
      EXPECT_EQ(result.next->header_position, c.next_header_position);
      EXPECT_EQ(result.next->highest, c.highest);
      EXPECT_EQ(result.next->size, c.file.size());
    }
  }
}

}  // namespace
}  // namespace passon
