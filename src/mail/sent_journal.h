#ifndef PASSON_MAIL_SENT_JOURNAL_H_
#define PASSON_MAIL_SENT_JOURNAL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"

namespace passon {

// The journal beside the export file: what became of each copy by its
// Message-ID, one line each, so that a run the marks send again hands over
// only what did not go. A line is "<seen> <id>" for a copy the mail system
// accepted (the only form older journals hold), "<seen> held <id>" for a
// copy kept in the hold folder and told of, and "<seen> failing <first>
// <id>" for one that failed for now, first at <first>. <seen> is the last
// time a run found the copy in an export file; all times are seconds since
// 1970 UTC. The id comes last, so a line a power cut tore never reads as
// another state.
inline constexpr char kJournalName[] = "PASSON.JNL";
// Where the journal is written anew before it replaces the old one.
inline constexpr char kNewJournalName[] = "PASSON.JNL.NEW";
// An entry lives this long after the last run that offered its copy: far
// longer than the time between a copy going out and the marks moving past
// it, however long a failing run or a blocked import keeps offering it.
inline constexpr int64_t kJournalKeepSeconds = 30 * 24 * 3600;
// An offered entry's time is renewed once it is this old, not on every
// run: a batch offered every few minutes adds at most two lines a day per
// copy. Entries are kept this much longer, so the 30 days always hold.
inline constexpr int64_t kJournalRenewSeconds = 12 * 3600;

enum class CopyState {
  Sent,     // accepted by the mail system
  Held,     // kept in the hold folder, and its notice accepted
  Failing,  // failed for now; tried again by the next run
};

struct JournalEntry {
  CopyState state = CopyState::Sent;
  int64_t seen = 0;           // the last run that found the copy
  int64_t first_failure = 0;  // Failing: when it first failed
};

class SentJournal {
 public:
  explicit SentJournal(FileSystem& files) : files_(files) {}
  ~SentJournal();
  SentJournal(const SentJournal&) = delete;
  SentJournal& operator=(const SentJournal&) = delete;

  // Reads the journal kJournalName in dir (a host directory; "" is the
  // working directory), made mode 0600 when missing and never through a
  // link. When it holds entries not offered for kJournalKeepSeconds +
  // kJournalRenewSeconds before now, lines that are no entry (a write a
  // power cut tore) or lines a later one superseded, it is written anew
  // with one line per entry, synced and renamed over the old one. Returns 0
  // or the errno of what failed; *what then says what that was.
  int Open(const std::string& dir, int64_t now, std::string* what);

  // The entry of a copy; nullptr when the journal knows none.
  const JournalEntry* Find(std::string_view id) const;
  // Whether the copy was sent or held: it is never handed over again.
  bool Contains(std::string_view id) const;

  // Each of these appends and puts it on disk before it returns: 0 or the
  // errno (the entry then stays as it was).
  // The copy was accepted by the mail system.
  int Record(std::string_view id, int64_t now);
  // The copies were held and their notice accepted.
  int RecordHeld(const std::vector<std::string>& ids, int64_t now);
  // The copy failed for now. Only its first failure is written; a copy sent
  // or held is left as it is.
  int RecordFailure(std::string_view id, int64_t now);
  // A run found the copy in its export file: the entry's time is renewed
  // when it is kJournalRenewSeconds old. Nothing happens without an entry.
  int Offered(std::string_view id, int64_t now);

  // Entries dropped when it was opened: torn lines and forgotten entries.
  int dropped() const { return dropped_; }
  const std::string& path() const { return path_; }

 private:
  // Applies one line's entry to what is known; a copy sent or held stays so.
  void Apply(std::string_view id, const JournalEntry& entry);
  int Append(const std::string& lines);

  FileSystem& files_;
  std::string path_;
  int handle_ = -1;
  int dropped_ = 0;
  std::unordered_map<std::string, JournalEntry> entries_;
  std::vector<std::string> order_;  // ids in the order they first appeared
};

}  // namespace passon

#endif  // PASSON_MAIL_SENT_JOURNAL_H_
