#include "scan/message_walk.h"

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "board/record_fields.h"
#include "core/run_context.h"
#include "platform/file_system.h"
#include "scan/forward_export.h"
#include "scan/scan_report.h"
#include "scan/unchanged_conference.h"
#include "services/file_services.h"
#include "services/run_failure.h"

namespace passon {
namespace {

std::string_view HeaderBytes(const std::vector<uint8_t>& header) {
  return std::string_view(reinterpret_cast<const char*>(header.data()), header.size());
}

FileStatus MessageFileStatus(RunContext& ctx) {
  FileStatus status;
  ctx.file_services.GetFileStatus(ctx.message_file_handle, status, ctx.ecode);
  if (ctx.ecode != 0) EnterECodeScreen();
  return status;
}

// For a check: the header's recipient, if it is a configured user's name,
// is one the board does address.
void NoteRecipient(RunContext& ctx) {
  const std::span<const uint8_t> header(ctx.record_buffer);
  if (ReadLongField(header, kIdentifierOffset) != kRecordIdentifier) return;
  if (ReadWordField(header, kNumberOffset) == 0) return;
  ctx.report.names_unseen.erase(ReadTextField(header, kRecipientOffset, kHeaderTextCapacity));
}

}  // namespace

WalkStart FindWalkStart(RunContext& ctx, const WalkPosition* known, int32_t stored_value,
                        WalkBuffers& buffers) {
  if (known == nullptr || known->highest != stored_value) return {};
  const FileStatus status = MessageFileStatus(ctx);
  if (status.device != known->device || status.inode != known->inode ||
      status.size < known->position) {
    return {};
  }
  std::vector<uint8_t>& header = buffers.last_whole;
  header.resize(kHeaderSize);
  uint16_t count = kHeaderSize;
  ctx.file_services.TransferBlock(ctx.message_file_handle, kReadFunction, known->header_position,
                                  header, count, ctx.ecode);
  if (ctx.ecode > 0) EnterECodeScreen();
  if (count < kHeaderSize) return {};
  const uint64_t text_length = ReadWordField(header, kTextLengthOffset);
  if (HeaderDigest(HeaderBytes(header)) != known->header_digest ||
      known->header_position + kHeaderSize + text_length != known->position) {
    return {};
  }
  return WalkStart{known->position, known->highest, known->header_position,
                   known->header_digest};
}

MessageWalk::MessageWalk(RunContext& ctx, ConferenceValues& conference, WalkBuffers& buffers,
                         WalkListener& listener, const WalkStart& start)
    : ctx_(ctx),
      conference_(conference),
      buffers_(buffers),
      listener_(listener),
      position_(start.position),
      has_last_whole_(start.position > 0),
      last_whole_position_(start.position > 0 ? start.header_position : 0),
      highest_before_(start.highest) {
  if (start.position > 0) start_digest_ = start.header_digest;
  conference_.highest_number = start.highest;
}

WalkEnd MessageWalk::Walk() {
  ctx_.record_buffer.resize(kHeaderSize);
  while (ReadHeader() && HandleMessage()) {
  }
  return end_;
}

void MessageWalk::KeepHeaderRead() {
  std::swap(ctx_.record_buffer, buffers_.last_whole);
  has_last_whole_ = true;
  last_whole_position_ = header_position_;
  has_header_read_ = false;
}

void MessageWalk::EndAt(WalkEnd end, uint64_t complete_end) {
  end_ = end;
  complete_end_ = complete_end;
}

uint64_t MessageWalk::FileSize() {
  int64_t size = 0;
  ctx_.file_services.GetFileSize(ctx_.message_file_handle, size, ctx_.ecode);
  if (ctx_.ecode != 0) EnterECodeScreen();
  return static_cast<uint64_t>(size);
}

bool MessageWalk::ReadHeader() {
  // Asking the size rewinds the file, since a transfer at position 0 does
  // not move.
  if (position_ == 0) FileSize();
  if (has_header_read_) KeepHeaderRead();
  // The buffer reads as blanks where the file delivers nothing; filling
  // only that part after the read leaves the same bytes as filling first.
  ctx_.record_buffer.resize(kHeaderSize);
  uint16_t count = kHeaderSize;
  ctx_.file_services.TransferBlock(ctx_.message_file_handle, kReadFunction, position_,
                                   ctx_.record_buffer, count, ctx_.ecode);
  if (ctx_.ecode > 0) EnterECodeScreen();
  if (count == kHeaderSize) {
    has_header_read_ = true;
    header_position_ = position_;
    start_digest_.reset();
    return true;
  }
  std::fill(ctx_.record_buffer.begin() + count, ctx_.record_buffer.end(), ' ');
  EndAt(WalkEnd::CutShort, position_);
  if (count > 0) return false;
  const uint64_t size = FileSize();
  if (size == position_) {
    end_ = WalkEnd::AtFileEnd;
  } else if (size < position_) {
    // The last text is not all there yet: its message has not been seen,
    // and the header of the message before it is not kept.
    conference_.highest_number = highest_before_;
    complete_end_ = last_whole_position_;
    has_last_whole_ = false;
    last_whole_position_ = 0;
    start_digest_.reset();
  }
  return false;
}

bool MessageWalk::HandleMessage() {
  highest_before_ = conference_.highest_number;
  InspectMessage(ctx_, conference_);
  if (!ctx_.report.names_unseen.empty()) NoteRecipient(ctx_);
  const uint64_t text_position = position_ + kHeaderSize;
  const uint64_t next = text_position + static_cast<uint64_t>(ctx_.message.text_length);
  if (ctx_.message.number > conference_.stored_value && ctx_.message.forward) {
    if (!ReadMessageText(ctx_, text_position, ctx_.message.text_length, ctx_.message_text)) {
      // The board is still writing it: the next run sends it whole.
      conference_.highest_number = highest_before_;
      EndAt(WalkEnd::CutShort, position_);
      return false;
    }
    // The export writer uses the record buffer for the text; the header
    // is kept, as the last one known whole.
    buffers_.forwarded = ctx_.record_buffer;
    listener_.Forward();
    std::swap(ctx_.record_buffer, buffers_.forwarded);
  }
  position_ = next;
  if (listener_.StopRequested()) {
    if (next > FileSize()) {
      // ESC after a message whose text is not all there yet: as at the
      // file's end, it is not seen, and the message before it is the last
      // one known whole.
      conference_.highest_number = highest_before_;
      has_header_read_ = false;
      EndAt(WalkEnd::Stopped, header_position_);
      return false;
    }
    KeepHeaderRead();
    EndAt(WalkEnd::Stopped, next);
    return false;
  }
  return true;
}

bool MessageWalk::ReachedFileEnd() { return complete_end_ >= MessageFileStatus(ctx_).size; }

std::optional<WalkPosition> MessageWalk::NextStart(int32_t mark, int64_t walk_began) {
  if (!has_last_whole_ || complete_end_ == 0 || mark != conference_.highest_number) {
    return std::nullopt;
  }
  const FileStatus status = MessageFileStatus(ctx_);
  if (complete_end_ > status.size) return std::nullopt;
  WalkPosition entry{
      .device = status.device,
      .inode = status.inode,
      .size = status.size,
      .position = complete_end_,
      .highest = conference_.highest_number,
      .header_position = last_whole_position_,
      .header_digest =
          start_digest_ ? *start_digest_ : HeaderDigest(HeaderBytes(buffers_.last_whole)),
  };
  KeepSettledTimes(status, walk_began, &entry);
  return entry;
}

}  // namespace passon
