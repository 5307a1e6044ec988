/*
 * Builds the run's shared context: the services are made from one platform, the records are
 * allocated as one block, and the context's own names for them are bound to that block, so that
 * the phases all work on the same records.
 */
#include "core/run_context.h"

#include "board/board_setup.h"
#include "config/configuration.h"
#include "scan/conference_scan.h"
#include "scan/message_header.h"
#include "scan/recipient_match.h"
#include "scan/scan_report.h"

namespace passon {

// The context is put together here, at the top, where every record's type
// is known.
struct RunContext::Records {
  BoardSetup board;
  RunConfig config;
  RunTotals totals;
  CurrentMessage message;
  UserEntryCache user_entries;
  ScanReport report;
};

RunContext::RunContext(Platform& p)
    : platform(p),
      names(p.file_system, p.environment, p.clock),
      file_services(p.file_system, names, p.environment),
      text_files(p.file_system, names),
      records_(std::make_unique<Records>()),
      board(records_->board),
      config(records_->config),
      totals(records_->totals),
      message(records_->message),
      user_entries(records_->user_entries),
      report(records_->report) {}

// Defaulted here because destroying records_ needs the complete Records type.
RunContext::~RunContext() = default;

}  // namespace passon
