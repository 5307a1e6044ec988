#ifndef PASSON_MAIL_SENDMAIL_RUN_H_
#define PASSON_MAIL_SENDMAIL_RUN_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mail/sendmail_settings.h"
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

// Where the copies that cannot be mailed are kept: the hold folder beside
// the export file.
class HeldCopies {
 public:
  virtual ~HeldCopies() = default;
  // Whether the copy with this Message-ID is kept already (an earlier run
  // held it); when it is, *kept is the mail as kept and *path its file.
  // Returns 0 or the errno.
  virtual int Find(std::string_view message_id, bool* found, std::string* kept,
                   std::string* path) = 0;
  // Keeps mail (a whole message as BuildMailMessage makes it) with its
  // reason, on disk before it returns; a copy kept already is left as it
  // is. *kept is the mail as kept, *path its file. Returns 0 or the errno.
  virtual int Hold(std::string_view message_id, std::string_view mail, std::string_view reason,
                   int64_t now, std::string* kept, std::string* path) = 0;
  // The folder's host path, as a sysop reads it.
  virtual std::string Where() const = 0;
};

// One copy held, as the notice of the run lists it.
struct HeldCopy {
  std::string reason;     // why it was held, one line
  std::string recipient;  // as the export file gave it (code page 437)
  std::string sender;     // code page 437
  std::string subject;    // code page 437
  std::string date;       // the copy's Date: value
  std::string mail;       // the mail as the folder keeps it
  std::string path;       // its file
};

// The notice's own header values.
struct HeldNoticeHeader {
  std::string from_address;  // PASSON_MAIL_FROM
  std::string to_address;    // PASSON_RETURN_TO
  std::string message_id;
  std::string date;          // MailDate of now
  std::string folder;        // the hold folder's path
};

// How held copies are kept and told of: the hold folder of a host
// directory ("" the working directory), and the notice mail listing the
// copies with each attached.
struct HoldingModules {
  std::function<std::unique_ptr<HeldCopies>(const std::string& dir)> open_folder;
  std::function<std::string(const std::vector<HeldCopy>& held, const HeldNoticeHeader& header)>
      build_notice;
};

// How the copies of one run went.
struct SendmailTotals {
  int copies = 0;
  int sent = 0;        // accepted by the mail system now
  int sent_before = 0; // found in the journal
  int held = 0;       // kept in the hold folder, now or before
  int not_mailed = 0;  // addressed to a local name
  int failed = 0;      // left for the next run
};

// One delivery of an export file; everything the run decides and counts.
struct SendmailRun {
  SendmailRun(SendmailHost& host_in, HoldingModules holding_in)
      : host(host_in), holding(std::move(holding_in)) {}
  SendmailHost& host;
  HoldingModules holding;
  std::string from_address;      // PASSON_MAIL_FROM
  std::string return_address;    // PASSON_RETURN_TO
  std::string sendmail_program;  // the host path it runs
  std::vector<std::string> sendmail_arguments;  // PASSON_SENDMAIL's, before our own
  std::string export_path;       // the export file's host path
  int64_t time_limit_seconds = 0;  // PASSON_SENDMAIL_TIMEOUT
  int64_t queue_days = 0;          // PASSON_QUEUE_DAYS
  bool keep_colour_codes = false;
  SendmailTotals totals;
};

// Delivers every copy of the export file named by export_file (a host path;
// for a DOS name, PASSON_EXPORT_FILE's value) that the journal does not
// hold as sent or held: each as one mail through the sendmail program,
// without a shell and within its time limit, the journal written and synced
// after each acceptance. A copy refused for good, addressed to no mail
// address or failing for longer than the queue days is kept in the hold
// folder and listed in one notice to the return address; only once that
// notice is accepted is it recorded as held. The settings and the whole
// file are checked before anything is handed over. Returns the exit status
// (services/exit_status.h); every failure is told on standard error.
int RunSendmail(SendmailRun& run, const std::string& export_file);

}  // namespace passon

#endif  // PASSON_MAIL_SENDMAIL_RUN_H_
