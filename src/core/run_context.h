#ifndef PASSON_CORE_RUN_CONTEXT_H_
#define PASSON_CORE_RUN_CONTEXT_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/cell_screen.h"
#include "platform/platform.h"
#include "services/exit_status.h"
#include "services/file_services.h"
#include "services/host_names.h"
#include "services/host_settings.h"
#include "services/string_table.h"
#include "services/text_files.h"

namespace passon {

// The records of the phases, each declared beside the code that fills it.
struct BoardSetup;      // board/board_setup.h
struct RunConfig;       // config/configuration.h
struct RunTotals;       // scan/conference_scan.h
struct CurrentMessage;  // scan/message_header.h
struct UserEntryCache;  // scan/recipient_match.h
struct ScanReport;      // scan/scan_report.h

// Why a run failed only for now (exit status kExitTemporaryFailure).
enum class TemporaryFailure {
  None,
  DataPathHeld,  // another run holds the data path: it does the work
  Importer,      // the importer exited 75 or ran out of time
};

// What the command line asked of this run.
enum class RunMode {
  Normal,  // forward the new mail
  DryRun,  // walk as a run would, list what would go out, change nothing
  Check,   // read what a run reads and report on the set-up, change nothing
};

// Everything one run shares, passed by reference to every phase. There are
// no mutable globals: what a phase leaves for a later one lives here. The
// context only aggregates: the records it holds are owned through
// `records_` (built by the run, which sees every layer) and reached by the
// references below, so that the lowest layer taking a context need not know
// the records of the layers above it.
struct RunContext {
  explicit RunContext(Platform& p);
  ~RunContext();
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  Platform& platform;

  // Screen: the cell grid and what the last display detection found.
  CellScreen screen;
  int16_t screen_rows = 0;
  uint16_t video_flags = 0;

  // Services: DOS names onto host paths, the DOS-style file services with
  // their handles and ECodes, the text files, the user string table.
  HostNames names;
  FileServices file_services;
  TextFiles text_files;
  StringTable string_table;

  // Run-wide values set at start-up.
  RunMode mode = RunMode::Normal;
  bool quiet = false;  // batch mode: print nothing when the run does its job
  std::string version_text;
  std::string error_file_name;
  std::string export_file_name;
  int16_t user_capacity = 0;
  int16_t text_block_size = 0;
  // How long the importer may run before its group is ended, in seconds.
  int64_t import_timeout_seconds = kDefaultImportTimeoutSeconds;
  // How long a holder of the data path may hold it before a refused run
  // reports it as possibly stuck.
  int64_t stale_seconds = kDefaultImportTimeoutSeconds + kStaleMarginSeconds;

  // Failure reporting.
  std::string error_context;
  // What happened, when the context alone does not say (an importer's exit
  // status); shown on the row below the context and kept in the record.
  std::string error_detail;
  int16_t ecode = 0;           // outcome of the last service call
  int32_t element_number = 0;  // string-table element being stored or fetched
  // The importer's last output lines, oldest first, for the report of a
  // run it failed.
  std::deque<std::string> importer_last_lines;
  // Lines for standard error once the display has ended: in batch mode the
  // short report of a failed run, or the note that forwarding works again.
  std::vector<std::string> error_report;

  // Board files and their handles (0 while closed).
  uint16_t share_mode = 0;
  int16_t message_file_handle = 0;
  int16_t conference_file_handle = 0;
  int32_t conference_record_size = 0;
  std::vector<uint8_t> record_buffer;

  // String-table slot in use (0 before memory set-up).
  int16_t table_slot = 0;

 private:
  struct Records;
  std::unique_ptr<Records> records_;

 public:
  BoardSetup& board;
  RunConfig& config;
  RunTotals& totals;
  CurrentMessage& message;
  UserEntryCache& user_entries;  // UserEntries taken apart, filled by matching
  ScanReport& report;  // what a run that only looks found
  std::vector<uint8_t> message_text;  // the text of the message to forward

  // Run log and export file (TextFiles::kNone while closed).
  TextFiles::Id run_log = TextFiles::kNone;
  TextFiles::Id export_file = TextFiles::kNone;
  // The run log holds this run's start lines and not yet its closing line.
  bool run_log_unended = false;

  // Set when the run ended through an error screen; the exit status.
  int exit_status = kExitOk;
  TemporaryFailure temporary_failure = TemporaryFailure::None;
};

}  // namespace passon

#endif  // PASSON_CORE_RUN_CONTEXT_H_
