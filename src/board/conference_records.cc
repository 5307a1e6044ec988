#include "board/conference_records.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "board/board_setup.h"
#include "board/record_fields.h"
#include "core/run_context.h"
#include "services/file_services.h"
#include "services/run_failure.h"

namespace passon {

namespace {

constexpr char kConferenceFileName[] = "CONFDESC.DAT";
constexpr char kErrorReading[] = "Error reading ";

// The fixed part of a record; a bit map of the file areas follows it.
constexpr int32_t kFixedRecordBytes = 728;
constexpr int kNameOffset = 0;
constexpr int kNameCapacity = 25;
constexpr int kMessagePathOffset = 532;
constexpr int kMessagePathCapacity = 65;

constexpr int16_t kReadOnly = 0;

// The file's name as it is opened, so that a failure shows which board
// home was used.
std::string ReadingContext(const RunContext& ctx) {
  return kErrorReading + ctx.board.home_directory + kConferenceFileName;
}

}  // namespace

int32_t ConferenceRecordSize(int32_t max_file_areas) {
  return (max_file_areas - 1) / 8 + kFixedRecordBytes + 1;
}

void OpenConferenceFile(RunContext& ctx) {
  ctx.error_context = ReadingContext(ctx);
  // The board may have the file open; the share mode lets it go on while
  // the program only reads.
  ctx.file_services.OpenOrCloseFile(
      kOpenFunction, ctx.board.home_directory + kConferenceFileName,
      static_cast<int16_t>(ctx.share_mode + kReadOnly), 0,
      ctx.conference_file_handle, ctx.ecode);
  if (ctx.ecode > 0) EnterECodeScreen();
  int64_t size = 0;
  ctx.file_services.GetFileSize(ctx.conference_file_handle, size, ctx.ecode);
  if (ctx.ecode != 0) EnterECodeScreen();
  ctx.conference_record_size = ConferenceRecordSize(ctx.board.max_file_area);
}

ConferenceRecord ReadConferenceRecord(RunContext& ctx, int32_t n) {
  ctx.error_context = ReadingContext(ctx);
  const int32_t record_size = ctx.conference_record_size;
  const uint32_t position =
      static_cast<uint32_t>(n) * static_cast<uint32_t>(record_size);
  if (position == 0) {
    // A transfer at position 0 reads wherever the file stands; the size
    // query leaves it at the start.
    int64_t size = 0;
    ctx.file_services.GetFileSize(ctx.conference_file_handle, size, ctx.ecode);
    if (ctx.ecode != 0) EnterECodeScreen();
  }
  ctx.record_buffer.resize(static_cast<size_t>(record_size));
  uint16_t count = static_cast<uint16_t>(record_size);
  ctx.file_services.TransferBlock(ctx.conference_file_handle, kReadFunction, position,
                          std::span<uint8_t>(ctx.record_buffer), count,
                          ctx.ecode);
  if (ctx.ecode > 0) EnterECodeScreen();
  // The buffer reads as blanks where the file delivered nothing; filling
  // only that part leaves the same bytes as filling it all first.
  std::fill(ctx.record_buffer.begin() + count, ctx.record_buffer.end(), ' ');

  ConferenceRecord record;
  if (count < record_size) return record;
  const std::span<const uint8_t> bytes(ctx.record_buffer);
  record.complete = true;
  record.name = ReadTextField(bytes, kNameOffset, kNameCapacity);
  record.message_path =
      ReadTextField(bytes, kMessagePathOffset, kMessagePathCapacity);
  return record;
}

}  // namespace passon
