#include "mail/sendmail_run.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "mail/export_reader.h"
#include "mail/mail_message.h"
#include "mail/sent_journal.h"
#include "platform/cp437.h"
#include "services/dos_name.h"
#include "services/exit_status.h"
#include "services/export_format.h"
#include "services/host_settings.h"
#include "services/mail_address.h"
#include "services/sha256.h"

namespace passon {
namespace {

constexpr char kPrefix[] = "passon-sendmail: ";
// The sendmail program's statuses for a mail it will never take: EX_DATAERR
// and EX_NOUSER.
constexpr int kRefusedData = 65;
constexpr int kRefusedNoUser = 67;
constexpr int64_t kSecondsPerDay = 24 * 3600;
constexpr int kNoticeIdentifierBytes = 16;
constexpr char kEarlierReason[] =
    "held by an earlier run whose notice did not go out (its reason is in the kept mail)";

// Failures that end the run before the copy loop, with their exit status.
struct Stop {
  int status;
  std::string text;
};

std::string ErrnoText(int err) { return std::strerror(err); }

void Tell(SendmailRun& run, std::string_view text) {
  run.host.streams.Error(kPrefix + std::string(text));
}

std::optional<Stop> TakeSettings(SendmailRun& run, const std::string& export_file) {
  const Environment& environment = run.host.environment;
  SendmailCommand command;
  SettingProblem problem = ReadMailFrom(environment, &run.from_address);
  if (!problem) problem = ReadReturnTo(environment, run.from_address, &run.return_address);
  if (!problem) problem = ReadSendmailCommand(environment, run.host.files, &command);
  if (!problem) problem = ReadSendmailTimeout(environment, &run.time_limit_seconds);
  if (!problem) problem = ReadQueueDays(environment, &run.queue_days);
  if (!problem) problem = ReadMailCodes(environment, &run.keep_colour_codes);
  if (!problem) problem = ReadExportPath(environment, export_file, &run.export_path);
  if (problem) return Stop{kExitConfig, *problem};
  run.sendmail_program = command.program;
  run.sendmail_arguments = command.arguments;
  return std::nullopt;
}

// The whole export file, read through one handle that stays open and
// locked for the run: a second passon-sendmail on the same file waits for
// the next run instead of sending what this one is sending.
std::optional<Stop> ReadExport(SendmailRun& run, int* handle, std::string* bytes) {
  FileSystem& files = run.host.files;
  if (int rc = files.Open(run.export_path, OpenMode::Read, handle); rc != 0) {
    return Stop{kExitNoInput, "cannot read " + run.export_path + ": " + ErrnoText(rc)};
  }
  if (int rc = files.LockFile(*handle); rc != 0) {
    if (rc == EWOULDBLOCK) {
      return Stop{kExitTemporaryFailure,
                  "another passon-sendmail is delivering " + run.export_path + "; nothing sent"};
    }
    return Stop{kExitNoInput, "cannot lock " + run.export_path + ": " + ErrnoText(rc)};
  }
  if (int rc = ReadToEnd(files, *handle, bytes); rc != 0) {
    return Stop{kExitNoInput, "cannot read " + run.export_path + ": " + ErrnoText(rc)};
  }
  return std::nullopt;
}

std::string CopyName(int number, int copies) {
  return "copy " + std::to_string(number) + " of " + std::to_string(copies);
}

// The board's own name of a user configured without an address has no '@'
// at all; everything else was meant as a mail address.
bool IsLocalName(std::string_view recipient) {
  return recipient.find('@') == std::string_view::npos;
}

// What became of one copy in this run.
enum class Outcome { Sent, SentBefore, Held, Failed, JournalFailed };

// Hands the copies of one export file over one by one, keeps what cannot be
// mailed in the hold folder, and mails the notice of those at the end. It
// holds what the walk over the copies learns: what each Message-ID came to
// in this run, the copies held, and whether the hand-over has stopped.
class Delivery {
 public:
  Delivery(SendmailRun& run, SentJournal& journal, HeldCopies& folder)
      : run_(run),
        journal_(journal),
        folder_(folder),
        domain_(AddressDomain(run.from_address)),
        current_year_(run.host.clock.Now().year) {}

  // Returns the exit status.
  int Deliver(const std::vector<ExportCopy>& copies) {
    run_.totals.copies = static_cast<int>(copies.size());
    for (size_t i = 0; i < copies.size() && !journal_failed_; ++i) {
      DeliverCopy(copies[i], static_cast<int>(i) + 1);
    }
    if (journal_failed_) return kExitIoError;
    if (!notes_.empty() && !SendNotice()) return journal_failed_ ? kExitIoError
                                                                 : kExitTemporaryFailure;
    return run_.totals.failed > 0 ? kExitTemporaryFailure : kExitOk;
  }

 private:
  struct Earlier {
    int number;
    Outcome outcome;
  };

  void Tell(std::string_view text) { run_.host.streams.Error(kPrefix + std::string(text)); }
  int64_t Now() { return run_.host.clock.UnixSeconds(); }

  ProcessOptions CallOptions() const {
    ProcessOptions options;
    options.time_limit_seconds = run_.time_limit_seconds;
    options.lifetime = ChildLifetime::DiesWithCaller;
    // The mail's temporary file lies beside the export file, where the
    // board's private mail already is, not in a directory others share.
    const std::string dir = DirectoryOf(run_.export_path);
    options.input_directory = dir.empty() ? "." : dir;
    return options;
  }

  ProcessOutcome HandOver(const std::string& recipient, const std::string& mail) {
    std::vector<std::string> arguments = run_.sendmail_arguments;
    arguments.insert(arguments.end(), {"-oi", "-f", run_.from_address, "--", recipient});
    return run_.host.processes.RunWithInput(
        run_.sendmail_program, arguments, {}, mail,
        CallOptions(), [&](std::string_view line) { Tell("sendmail: " + std::string(line)); });
  }

  std::string WhatHappened(const ProcessOutcome& outcome) const {
    if (outcome.start_error != 0) {
      return "cannot run " + run_.sendmail_program + ": " + ErrnoText(outcome.start_error);
    }
    if (outcome.timed_out) {
      return run_.sendmail_program + " gave no answer within " +
             std::to_string(run_.time_limit_seconds) + " s and was ended";
    }
    if (outcome.exited) {
      return run_.sendmail_program + " did not take it (exit status " +
             std::to_string(outcome.exit_status) + ")";
    }
    return run_.sendmail_program + " did not take it (killed by signal " +
           std::to_string(outcome.signal) + ")";
  }

  static bool Accepted(const ProcessOutcome& outcome) {
    return outcome.start_error == 0 && !outcome.timed_out && outcome.exited &&
           outcome.exit_status == 0;
  }
  // EX_DATAERR and EX_NOUSER: the mail system will never take this mail.
  static bool RefusedForGood(const ProcessOutcome& outcome) {
    return outcome.start_error == 0 && !outcome.timed_out && outcome.exited &&
           (outcome.exit_status == kRefusedData || outcome.exit_status == kRefusedNoUser);
  }

  void DeliverCopy(const ExportCopy& copy, int number) {
    const std::string name = CopyName(number, run_.totals.copies);
    if (IsLocalName(copy.recipient)) {
      // A USER= entry without an address: its copy names a user of the
      // board, whom no mail system can reach.
      Tell(name + ": \"" + Cp437ToUtf8(copy.recipient) +
           "\" is no mail address (a user without one in PASSON.CFG); not mailed");
      ++run_.totals.not_mailed;
      return;
    }
    const std::string id = MessageIdentifier(copy, 0, domain_);
    const std::string to = name + " to " + Cp437ToUtf8(copy.recipient);
    // The export file cannot tell a board message offered again from a
    // second one identical in every field: they are one mail.
    if (const auto it = earlier_.find(id); it != earlier_.end()) {
      const Earlier earlier = it->second;
      run_.host.streams.Out(to + ": the same mail as copy " + std::to_string(earlier.number) +
                            " (" + id + "), not again");
      Count(earlier.outcome == Outcome::Sent ? Outcome::SentBefore : earlier.outcome);
      return;
    }
    earlier_[id] = {number, Count(Handle(copy, id, to))};
  }

  Outcome Count(Outcome outcome) {
    switch (outcome) {
      case Outcome::Sent:
        ++run_.totals.sent;
        break;
      case Outcome::SentBefore:
        ++run_.totals.sent_before;
        break;
      case Outcome::Held:
        ++run_.totals.held;
        break;
      case Outcome::Failed:
        ++run_.totals.failed;
        break;
      case Outcome::JournalFailed:
        journal_failed_ = true;
        break;
    }
    return outcome;
  }

  Outcome JournalFailure(const std::string& to, const std::string& what, int rc) {
    Tell(to + ": " + what + ", but the journal " + journal_.path() +
         " cannot be written: " + ErrnoText(rc) + "; nothing more sent");
    return Outcome::JournalFailed;
  }

  Outcome Handle(const ExportCopy& copy, const std::string& id, const std::string& to) {
    // Offered again: the journal keeps the entry 30 days from now on.
    if (int rc = journal_.Offered(id, Now()); rc != 0) {
      return JournalFailure(to, "offered again as " + id, rc);
    }
    if (const JournalEntry* entry = journal_.Find(id)) {
      if (entry->state == CopyState::Sent) {
        run_.host.streams.Out(to + ": sent before as " + id + ", not again");
        return Outcome::SentBefore;
      }
      if (entry->state == CopyState::Held) {
        run_.host.streams.Out(to + ": held before as " + id + " in " + folder_.Where() +
                              ", not again");
        return Outcome::Held;
      }
    }

    const LocalDateTime written = MessageLocalTime(copy, current_year_);
    const std::string date = MailDate(written, run_.host.clock.UtcOffsetAt(written));
    // Held by a run whose notice did not go: it is told of now, not sent.
    bool kept = false;
    std::string kept_mail;
    std::string path;
    if (int rc = folder_.Find(id, &kept, &kept_mail, &path); rc != 0) {
      Tell(to + ": cannot look for it in " + folder_.Where() + ": " + ErrnoText(rc) +
           "; left for the next run");
      return Outcome::Failed;
    }
    if (kept) {
      Tell(to + ": held by an earlier run as " + id + ", kept in " + path +
           "; its notice goes now");
      Note(copy, kEarlierReason, date, kept_mail, path, id);
      return Outcome::Held;
    }

    const std::string message = BuildMailMessage(
        copy, {run_.from_address, id, date,
               run_.keep_colour_codes ? ColourCodes::Keep : ColourCodes::Drop});
    if (!IsMailAddress(copy.recipient)) {
      return Hold(copy, id, to, message, date,
                  "\"" + Cp437ToUtf8(copy.recipient) + "\" is no mail address");
    }
    if (stopped_) {
      Tell(to + ": not handed over in this run; left for the next run");
      return Outcome::Failed;
    }
    const ProcessOutcome outcome = HandOver(copy.recipient, message);
    if (Accepted(outcome)) {
      // On disk before the next copy goes: a run killed from here on does
      // not send this one again.
      if (int rc = journal_.Record(id, Now()); rc != 0) {
        ++run_.totals.sent;
        return JournalFailure(to, "accepted as " + id, rc);
      }
      run_.host.streams.Out(to + ": accepted as " + id);
      return Outcome::Sent;
    }
    if (RefusedForGood(outcome)) {
      return Hold(copy, id, to, message, date, "refused for good: " + WhatHappened(outcome));
    }

    if (int rc = journal_.RecordFailure(id, Now()); rc != 0) {
      return JournalFailure(to, "failed for now", rc);
    }
    const JournalEntry* entry = journal_.Find(id);
    const int64_t failing = entry == nullptr ? 0 : Now() - entry->first_failure;
    if (failing > run_.queue_days * kSecondsPerDay) {
      return Hold(copy, id, to, message, date,
                  "failed for " + std::to_string(failing / kSecondsPerDay) +
                      " days, longer than " + kQueueDaysVariable + "=" +
                      std::to_string(run_.queue_days) + "; last: " + WhatHappened(outcome));
    }
    if (outcome.start_error != 0 || outcome.timed_out) {
      // The program cannot be run or hangs: the next copy would fare no
      // better, and a cron run must end in time for the next one.
      stopped_ = true;
      Tell(to + ": " + WhatHappened(outcome) + "; nothing more handed over, left for the next run");
    } else {
      Tell(to + ": " + WhatHappened(outcome) + "; left for the next run");
    }
    return Outcome::Failed;
  }

  Outcome Hold(const ExportCopy& copy, const std::string& id, const std::string& to,
               const std::string& message, const std::string& date, const std::string& reason) {
    std::string kept;
    std::string path;
    if (int rc = folder_.Hold(id, message, reason, Now(), &kept, &path); rc != 0) {
      Tell(to + ": to be held (" + reason + "), but it cannot be kept in " + folder_.Where() +
           ": " + ErrnoText(rc) + "; left for the next run");
      return Outcome::Failed;
    }
    Tell(to + ": held (" + reason + "); kept in " + path);
    Note(copy, reason, date, kept, path, id);
    return Outcome::Held;
  }

  void Note(const ExportCopy& copy, const std::string& reason, const std::string& date,
            const std::string& kept, const std::string& path, const std::string& id) {
    notes_.push_back({reason, copy.recipient, copy.sender, copy.subject, date, kept, path});
    held_ids_.push_back(id);
  }

  // One notice for the copies held in this run; their journal entries only
  // once it is accepted, so a notice that fails is sent by the next run.
  bool SendNotice() {
    const std::string count = std::to_string(notes_.size()) +
                              (notes_.size() == 1 ? " held copy" : " held copies");
    if (stopped_) {
      Tell("the notice of " + count + " waits for the next run; they stay in " +
           folder_.Where());
      return false;
    }
    std::string ids;
    for (const std::string& id : held_ids_) ids += id;
    const int64_t now = Now();
    const LocalDateTime local = run_.host.clock.Now();
    HeldNoticeHeader header{run_.from_address, run_.return_address,
                            NoticeIdentifier(ids + std::to_string(now)),
                            MailDate(local, run_.host.clock.UtcOffsetAt(local)), folder_.Where()};
    const std::string notice = run_.holding.build_notice(notes_, header);
    const ProcessOutcome outcome = HandOver(run_.return_address, notice);
    if (!Accepted(outcome)) {
      Tell("the notice of " + count + " to " + run_.return_address + ": " +
           WhatHappened(outcome) + "; they stay in " + folder_.Where() +
           " and the next run tells of them");
      return false;
    }
    if (int rc = journal_.RecordHeld(held_ids_, now); rc != 0) {
      Tell("the notice of " + count + " went to " + run_.return_address +
           ", but the journal " + journal_.path() + " cannot be written: " + ErrnoText(rc));
      journal_failed_ = true;
      return false;
    }
    run_.host.streams.Out("the notice of " + count + " went to " + run_.return_address + " as " +
                          header.message_id);
    return true;
  }

  std::string NoticeIdentifier(const std::string& seed) const {
    const std::array<uint8_t, kSha256Size> digest = Sha256(seed);
    return "<passon.held." + LowerHex(std::span(digest).first(kNoticeIdentifierBytes)) + "@" +
           domain_ + ">";
  }

  SendmailRun& run_;
  SentJournal& journal_;
  HeldCopies& folder_;
  const std::string domain_;
  const int current_year_;
  std::map<std::string, Earlier> earlier_;  // by Message-ID
  std::vector<HeldCopy> notes_;
  std::vector<std::string> held_ids_;
  bool stopped_ = false;
  bool journal_failed_ = false;
};

std::string TotalsText(const SendmailTotals& totals) {
  return std::string(kPrefix) + std::to_string(totals.copies) +
         (totals.copies == 1 ? " copy: " : " copies: ") + std::to_string(totals.sent) +
         " sent, " + std::to_string(totals.sent_before) + " sent before, " +
         std::to_string(totals.held) + " held, " + std::to_string(totals.not_mailed) +
         " not mailed, " + std::to_string(totals.failed) + " failed";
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
    return kExitDataError;
  }

  SentJournal journal(run.host.files);
  std::string what;
  if (int rc = journal.Open(DirectoryOf(run.export_path), run.host.clock.UnixSeconds(), &what);
      rc != 0) {
    Tell(run, what + ": " + ErrnoText(rc) + "; nothing sent");
    return kExitIoError;
  }
  const std::unique_ptr<HeldCopies> folder = run.holding.open_folder(DirectoryOf(run.export_path));
  Delivery delivery(run, journal, *folder);
  const int status = delivery.Deliver(contents.copies);
  (status == kExitOk ? run.host.streams.Out(TotalsText(run.totals))
                         : run.host.streams.Error(TotalsText(run.totals)));
  return status;
}

}  // namespace passon
