#ifndef PASSON_BOARD_CONFERENCE_RECORDS_H_
#define PASSON_BOARD_CONFERENCE_RECORDS_H_

#include <cstdint>
#include <string>

namespace passon {

struct RunContext;

// What the scan takes from one record of CONFDESC.DAT. Name and path are
// only filled when the whole record could be read; an empty name means the
// conference does not exist.
struct ConferenceRecord {
  bool complete = false;
  std::string name;
  std::string message_path;  // prefix of the message file name, as stored
};

// The size of one CONFDESC.DAT record for a board with max_file_areas file
// areas (1..32760): 728 bytes plus one bit per file area, rounded up.
int32_t ConferenceRecordSize(int32_t max_file_areas);

// Opens home directory + "CONFDESC.DAT" read-only on
// ctx.conference_file_handle (mode ctx.share_mode + 0) and sets
// ctx.conference_record_size. Sets ctx.error_context to "Error reading " +
// that name and leaves it so. A failing open or size query enters the
// ECode screen.
void OpenConferenceFile(RunContext& ctx);

// Reads record n into ctx.record_buffer. Sets ctx.error_context to
// "Error reading " + home directory + "CONFDESC.DAT" and leaves it so. A
// record that lies partly or wholly past the end of the file is not
// complete; a failing read enters the ECode screen.
ConferenceRecord ReadConferenceRecord(RunContext& ctx, int32_t n);

}  // namespace passon

#endif  // PASSON_BOARD_CONFERENCE_RECORDS_H_
