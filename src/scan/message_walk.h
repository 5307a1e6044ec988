#ifndef PASSON_SCAN_MESSAGE_WALK_H_
#define PASSON_SCAN_MESSAGE_WALK_H_

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "scan/message_header.h"
#include "scan/position_cache.h"
#include "scan/scan_report.h"
#include "services/sha256.h"

namespace passon {

struct RunContext;

// What the walk hands on as it goes.
class WalkListener {
 public:
  virtual ~WalkListener() = default;
  // ctx.message is a new message for a configured user, and ctx.message_text
  // its text, which the file holds whole: to be forwarded (or, in a run that
  // only looks, noted). ctx.record_buffer is free for the copy's use.
  virtual void Forward() = 0;
  // Asked after every message; true ends the walk after it (ESC).
  virtual bool StopRequested() = 0;
};

// Header buffers kept for the run, so that a board of many conferences
// does not allocate them for each walk: the last header known whole, and
// the header of a message being forwarded.
struct WalkBuffers {
  std::vector<uint8_t> last_whole;
  std::vector<uint8_t> forwarded;
};

// Where a walk starts: at the first message (position 0), or past the
// messages an earlier run walked, after the message whose header is then in
// WalkBuffers::last_whole at header_position.
struct WalkStart {
  uint64_t position = 0;
  int32_t highest = 0;
  uint64_t header_position = 0;
  std::array<uint8_t, kSha256Size> header_digest{};
};

// Past the messages an earlier run walked, when `known` (that run's entry
// for the message file open on ctx.message_file_handle) still fits the
// file: the same host file, at least as long, its last header there byte
// for byte, and the highest number then the stored value now (so none of
// them is new). Anything else, and a null entry, starts at the first
// message. A positive ECode ends the run on the ECode screen.
WalkStart FindWalkStart(RunContext& ctx, const WalkPosition* known, int32_t stored_value,
                        WalkBuffers& buffers);

// One walk over the message file open on ctx.message_file_handle: header
// after header from the start, every one through InspectMessage, to the
// file's end, the first header or forwarded text cut short, or ESC.
// Without a start from an earlier run every header is read, because the
// marks are message numbers, not file positions.
class MessageWalk {
 public:
  MessageWalk(RunContext& ctx, ConferenceValues& conference, WalkBuffers& buffers,
              WalkListener& listener, const WalkStart& start);

  // Walks to the end; a positive ECode ends the run on the ECode screen.
  WalkEnd Walk();

  WalkEnd end() const { return end_; }
  // The highest message number seen: a message whose text the file does not
  // yet hold whole is not counted.
  int32_t highest() const { return conference_.highest_number; }
  // Whether the file ends where the walk ended: a walk stopped by ESC may
  // have read all of it all the same.
  bool ReachedFileEnd();
  // Where the next run may start when `mark` is the mark written: after the
  // last message the file holds whole, when the walk ended after one and the
  // mark is the highest number up to there; otherwise nullopt (the next run
  // walks the file from its start). The entry keeps the file's times only
  // when its last change lay clearly before walk_began (host clock, whole
  // seconds, read before the walk's first read).
  std::optional<WalkPosition> NextStart(int32_t mark, int64_t walk_began);

 private:
  // Reads the header at position_ into ctx.record_buffer; false when the
  // file holds no whole header there (the walk has ended).
  bool ReadHeader();
  // Inspects the message of the header read and forwards it; false when the
  // walk ends at it (its forwarded text cut short, or ESC).
  bool HandleMessage();
  // The header read becomes the last one known whole.
  void KeepHeaderRead();
  void EndAt(WalkEnd end, uint64_t complete_end);
  // The message file's size now; a failure ends the run on the ECode screen.
  uint64_t FileSize();

  RunContext& ctx_;
  ConferenceValues& conference_;  // its highest_number is the highest so far
  WalkBuffers& buffers_;
  WalkListener& listener_;

  uint64_t position_;  // of the next header
  // The header in ctx.record_buffer, read whole at header_position_.
  bool has_header_read_ = false;
  uint64_t header_position_ = 0;
  // The last message known whole: its header in buffers_.last_whole, where
  // that header is and, while it is the one the walk started after, its
  // digest as the earlier run kept it.
  bool has_last_whole_;
  uint64_t last_whole_position_;
  std::optional<std::array<uint8_t, kSha256Size>> start_digest_;
  // The highest number before the header read, for a text found cut.
  int32_t highest_before_;
  // How the walk ended, and the position after the last message the file
  // is known to hold whole.
  WalkEnd end_ = WalkEnd::AtFileEnd;
  uint64_t complete_end_ = 0;
};

}  // namespace passon

#endif  // PASSON_SCAN_MESSAGE_WALK_H_
