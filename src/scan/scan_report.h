#ifndef PASSON_SCAN_SCAN_REPORT_H_
#define PASSON_SCAN_SCAN_REPORT_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "services/error_numbers.h"
#include "services/run_failure.h"

namespace passon {

// What a run that only looks (a dry run or a check) found, in place of what
// a run would have written: the copies it would forward, each selected
// conference as the scan met it, and the marks it would write.

// One copy a run would write to the export file, or pass over.
struct PlannedCopy {
  int32_t conference = 0;
  int32_t number = 0;
  std::string date_text;  // MM/DD/YY
  std::string time_text;  // HH:MM:SS
  std::string sender;
  std::string recipient;  // the name in the header
  std::string address;    // where the copy goes (the name, for an entry without one)
  std::string subject;
  int32_t text_length = 0;
  // A copy this program forwarded before, read back: never sent again.
  bool passed_over = false;
};

// Why a conference's message file was not walked, or that it was.
enum class ConferenceState {
  Walked,          // the scan read its message file
  Locked,          // the board holds its MSGLOCK file: passed over, mark kept
  NoName,          // CONFDESC.DAT gives it no name: no such conference
  NoMessageFile,   // the message file is not there (lookup says why)
  Failed,          // a run ends here (failure says how)
};

// How the walk of a message file ended.
enum class WalkEnd {
  AtFileEnd,  // the last message ended exactly where the file ends
  Stopped,    // ESC
  CutShort,   // a header or a text goes on past the file's end
};

// A run's failure as the error handler would get it.
struct ReportedFailure {
  RunFailure failure;
  std::string context;  // ErrorContext when it was raised
  std::string detail;
  int16_t ecode = 0;
};

struct ConferenceReport {
  int32_t number = 0;
  ConferenceState state = ConferenceState::Walked;
  std::string name;
  std::string message_file;  // as the conference record builds it
  std::string host_name;     // the host file it resolves to; empty when none
  DosError lookup = DosError::None;  // why it resolves to none
  bool had_mark = false;
  // The first run could not walk it and no run has since: a run walking it
  // now takes all of its mail as seen.
  bool waiting = false;
  int32_t stored_mark = 0;
  int32_t highest = 0;    // highest message number seen in the file
  int32_t new_mark = 0;   // the mark a run would write
  WalkEnd end = WalkEnd::AtFileEnd;
  int32_t to_forward = 0;   // copies a run would write
  int32_t passed_over = 0;  // copies of this program's own, not sent again
  std::optional<ReportedFailure> failure;
};

struct ScanReport {
  std::vector<PlannedCopy> copies;
  std::vector<ConferenceReport> conferences;
  bool initializing = false;  // no PASSON.MPF yet: this run only records marks
  bool stopped = false;       // ESC, or CONFDESC.DAT ended before the list did
  int32_t incomplete_record = -1;  // the conference whose record was cut short
  std::string marks_after;  // the lines a run would write to PASSON.MPF
  std::set<int32_t> waiting_after;  // the conferences still waiting after a run
  // Check only: the configured user names not yet seen as the recipient of
  // any message, old or new, in a selected conference. Filled before the
  // scan; the walk takes out each one it meets.
  std::set<std::string> names_unseen;
};

}  // namespace passon

#endif  // PASSON_SCAN_SCAN_REPORT_H_
