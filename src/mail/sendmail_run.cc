#include "mail/sendmail_run.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "mail/export_reader.h"
#include "mail/mail_message.h"
#include "mail/sent_journal.h"
#include "platform/cp437.h"
#include "scan/forward_export.h"
#include "services/dos_name.h"

namespace passon {
namespace {

constexpr char kPrefix[] = "passon-sendmail: ";

// Failures that end the run before the copy loop, with their exit status.
struct Stop {
  int status;
  std::string text;
};

std::string ErrnoText(int err) { return std::strerror(err); }

void Tell(SendmailRun& run, std::string_view text) {
  run.host.streams.Error(kPrefix + std::string(text));
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsRunnable(FileSystem& files, const std::string& path) {
  FileKind kind = FileKind::None;
  return files.Stat(path, &kind) == 0 && kind == FileKind::Regular &&
         files.CheckAccess(path, FileSystem::Access::Execute) == 0;
}

// The sendmail program: a name with a '/' as it stands, otherwise the first
// runnable file of that name in a directory of PATH. An empty element of
// PATH is passed over rather than taken for the working directory: the
// mail must not go to a program that happens to lie where the run starts.
std::optional<std::string> FindSendmail(SendmailRun& run, const std::string& setting) {
  if (setting.find('/') != std::string::npos) {
    if (IsRunnable(run.host.files, setting)) return setting;
    return std::nullopt;
  }
  const std::string path = run.host.environment.Get("PATH").value_or("");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    const std::string candidate = dir.back() == '/' ? dir + setting : dir + "/" + setting;
    if (IsRunnable(run.host.files, candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<Stop> TakeSettings(SendmailRun& run, const std::string& export_file) {
  const std::optional<std::string> from = run.host.environment.Get(kMailFromVariable);
  if (!from || from->empty()) {
    return Stop{kSendmailBadSetting, std::string(kMailFromVariable) +
                                         " is not set: it must hold the board's own address, "
                                         "for example bbs@example.org"};
  }
  if (!IsPlainAddress(*from)) {
    return Stop{kSendmailBadSetting, std::string(kMailFromVariable) + " is not a plain mail "
                                                                      "address (user@domain): " +
                                         *from};
  }
  run.from_address = *from;

  const std::string setting = run.host.environment.Get(kSendmailVariable).value_or(kDefaultSendmail);
  if (setting.empty()) {
    return Stop{kSendmailBadSetting, std::string(kSendmailVariable) + " is empty"};
  }
  const std::optional<std::string> program = FindSendmail(run, setting);
  if (!program) {
    return Stop{kSendmailBadSetting,
                std::string(kSendmailVariable) + " names no program that can be run: " + setting +
                    (setting.find('/') == std::string::npos ? " (looked for along PATH)" : "")};
  }
  run.sendmail_program = *program;

  run.export_path = export_file;
  if (IsDosProgramName(export_file)) {
    const std::optional<std::string> host_name = run.host.environment.Get(kExportFileVariable);
    if (!host_name || host_name->empty()) {
      return Stop{kSendmailBadSetting, export_file + " is a DOS name and " +
                                           kExportFileVariable + " does not name the host's file"};
    }
    run.export_path = *host_name;
  }
  return std::nullopt;
}

// The whole export file, read through one handle that stays open and
// locked for the run: a second passon-sendmail on the same file waits for
// the next run instead of sending what this one is sending.
std::optional<Stop> ReadExport(SendmailRun& run, int* handle, std::string* bytes) {
  FileSystem& files = run.host.files;
  if (int rc = files.Open(run.export_path, OpenMode::Read, handle); rc != 0) {
    return Stop{kSendmailNoExport, "cannot read " + run.export_path + ": " + ErrnoText(rc)};
  }
  if (int rc = files.LockFile(*handle); rc != 0) {
    if (rc == EWOULDBLOCK) {
      return Stop{kSendmailTryAgain,
                  "another passon-sendmail is delivering " + run.export_path + "; nothing sent"};
    }
    return Stop{kSendmailNoExport, "cannot lock " + run.export_path + ": " + ErrnoText(rc)};
  }
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    size_t got = 0;
    if (int rc = files.Read(*handle, buffer.data(), buffer.size(), &got); rc != 0) {
      return Stop{kSendmailNoExport, "cannot read " + run.export_path + ": " + ErrnoText(rc)};
    }
    if (got == 0) break;
    bytes->append(buffer.data(), got);
  }
  return std::nullopt;
}

std::string CopyName(int number, int copies) {
  return "copy " + std::to_string(number) + " of " + std::to_string(copies);
}

std::string WhatHappened(const ProcessOutcome& outcome) {
  if (outcome.exited) return "exit status " + std::to_string(outcome.exit_status);
  return "killed by signal " + std::to_string(outcome.signal);
}

// Hands the copies over one by one. Returns the exit status.
int Deliver(SendmailRun& run, const std::vector<ExportCopy>& copies, SentJournal& journal) {
  Clock& clock = run.host.clock;
  const std::string domain = AddressDomain(run.from_address);
  const int current_year = clock.Now().year;
  // Copies of one file that hold the same are told apart by their place
  // among those, so a message posted twice is also mailed twice.
  std::map<std::string, int> seen;
  run.totals.copies = static_cast<int>(copies.size());
  for (size_t i = 0; i < copies.size(); ++i) {
    const ExportCopy& copy = copies[i];
    const std::string name = CopyName(static_cast<int>(i) + 1, run.totals.copies);
    if (!IsPlainAddress(copy.recipient)) {
      // A USER= entry without an address: its copy names a user of the
      // board, whom no mail system can reach.
      Tell(run, name + ": \"" + Cp437ToUtf8(copy.recipient) +
                    "\" is no mail address (a user without one in PASSON.CFG); not mailed");
      ++run.totals.not_mailed;
      continue;
    }
    const std::string base_id = MessageIdentifier(copy, 0, domain);
    const int occurrence = seen[base_id]++;
    const std::string id = occurrence == 0 ? base_id : MessageIdentifier(copy, occurrence, domain);
    const std::string to = name + " to " + copy.recipient;
    if (journal.Contains(id)) {
      run.host.streams.Out(to + ": sent before as " + id + ", not again");
      ++run.totals.sent_before;
      continue;
    }

    const LocalDateTime written = MessageLocalTime(copy, current_year);
    const std::string message = BuildMailMessage(
        copy, {run.from_address, id, MailDate(written, clock.UtcOffsetAt(written))});
    const ProcessOutcome outcome = run.host.processes.RunWithInput(
        run.sendmail_program, {"-oi", "-f", run.from_address, "--", copy.recipient}, {}, message,
        ProcessOptions{}, [&](std::string_view line) { Tell(run, "sendmail: " + std::string(line)); });
    if (outcome.start_error != 0) {
      Tell(run, to + ": cannot run " + run.sendmail_program + ": " +
                    ErrnoText(outcome.start_error) + "; nothing more sent");
      ++run.totals.failed;
      return kSendmailBadSetting;
    }
    if (!outcome.exited || outcome.exit_status != 0) {
      Tell(run, to + ": " + run.sendmail_program + " did not take it (" + WhatHappened(outcome) +
                    "); left for the next run");
      ++run.totals.failed;
      continue;
    }
    // On disk before the next copy goes: a run killed from here on does
    // not send this one again.
    if (int rc = journal.Record(id, clock.UnixSeconds()); rc != 0) {
      Tell(run, to + ": accepted as " + id + ", but the journal " + journal.path() +
                    " cannot be written: " + ErrnoText(rc) + "; nothing more sent");
      ++run.totals.sent;
      return kSendmailJournalFailed;
    }
    run.host.streams.Out(to + ": accepted as " + id);
    ++run.totals.sent;
  }
  return run.totals.failed > 0 ? kSendmailTryAgain : kSendmailOk;
}

std::string TotalsText(const SendmailTotals& totals) {
  return std::string(kPrefix) + std::to_string(totals.copies) +
         (totals.copies == 1 ? " copy: " : " copies: ") +
         std::to_string(totals.sent) + " sent, " + std::to_string(totals.sent_before) +
         " sent before, " + std::to_string(totals.not_mailed) + " not mailed, " +
         std::to_string(totals.failed) + " failed";
}

}  // namespace

int RunSendmail(SendmailRun& run, const std::string& export_file) {
  if (std::optional<Stop> stop = TakeSettings(run, export_file)) {
    Tell(run, stop->text + "; nothing sent");
    return stop->status;
  }
  int handle = -1;
  std::string bytes;
  const std::optional<Stop> unread = ReadExport(run, &handle, &bytes);
  struct CloseAtEnd {
    FileSystem& files;
    int handle;
    ~CloseAtEnd() {
      if (handle >= 0) files.Close(handle);
    }
  } close_at_end{run.host.files, handle};
  if (unread) {
    Tell(run, unread->text);
    return unread->status;
  }

  const ExportFileContents contents = ReadExportFile(bytes);
  if (contents.problem) {
    Tell(run, run.export_path + ": " + ProblemText(*contents.problem) +
                  ": not an export file of PASSON's; nothing sent");
    return kSendmailMalformedExport;
  }

  SentJournal journal(run.host.files);
  std::string what;
  if (int rc = journal.Open(DirectoryOf(run.export_path), run.host.clock.UnixSeconds(), &what);
      rc != 0) {
    Tell(run, what + ": " + ErrnoText(rc) + "; nothing sent");
    return kSendmailJournalFailed;
  }
  const int status = Deliver(run, contents.copies, journal);
  (status == kSendmailOk ? run.host.streams.Out(TotalsText(run.totals))
                         : run.host.streams.Error(TotalsText(run.totals)));
  return status;
}

}  // namespace passon
