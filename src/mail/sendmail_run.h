#ifndef PASSON_MAIL_SENDMAIL_RUN_H_
#define PASSON_MAIL_SENDMAIL_RUN_H_

#include <string>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/process_runner.h"
#include "platform/standard_streams.h"

namespace passon {

// What passon-sendmail needs from the host.
struct SendmailHost {
  Clock& clock;
  FileSystem& files;
  Environment& environment;
  ProcessRunner& processes;
  StandardStreams& streams;
};

// Its settings, from the environment passon hands on.
inline constexpr char kMailFromVariable[] = "PASSON_MAIL_FROM";
inline constexpr char kSendmailVariable[] = "PASSON_SENDMAIL";
inline constexpr char kDefaultSendmail[] = "/usr/sbin/sendmail";

// Exit statuses, as sysexits.h names them.
inline constexpr int kSendmailOk = 0;
inline constexpr int kSendmailMalformedExport = 65;  // EX_DATAERR: nothing was sent
inline constexpr int kSendmailNoExport = 66;         // EX_NOINPUT
inline constexpr int kSendmailJournalFailed = 74;    // EX_IOERR
inline constexpr int kSendmailTryAgain = 75;         // EX_TEMPFAIL
inline constexpr int kSendmailBadSetting = 78;       // EX_CONFIG: nothing was sent

// How the copies of one run went.
struct SendmailTotals {
  int copies = 0;
  int sent = 0;        // accepted by the mail system now
  int sent_before = 0; // found in the journal
  int not_mailed = 0;  // addressed to a local name
  int failed = 0;      // refused, or the mail system failed
};

// One delivery of an export file; everything the run decides and counts.
struct SendmailRun {
  explicit SendmailRun(SendmailHost& host_in) : host(host_in) {}
  SendmailHost& host;
  std::string from_address;      // PASSON_MAIL_FROM
  std::string sendmail_program;  // the host path it runs
  std::string export_path;       // the export file's host path
  SendmailTotals totals;
};

// Delivers every copy of the export file named by export_file (a host path;
// for a DOS name, PASSON_EXPORT_FILE's value) that the journal does not
// hold: each as one mail through the sendmail program, without a shell, the
// journal written and synced after each acceptance. The settings and the
// whole file are checked before anything is handed over. Returns the exit
// status; every failure is told on standard error.
int RunSendmail(SendmailRun& run, const std::string& export_file);

}  // namespace passon

#endif  // PASSON_MAIL_SENDMAIL_RUN_H_
