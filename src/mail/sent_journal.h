#ifndef PASSON_MAIL_SENT_JOURNAL_H_
#define PASSON_MAIL_SENT_JOURNAL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/file_system.h"

namespace passon {

// The journal beside the export file: the Message-ID of every copy the mail
// system has accepted, one line each, "<seconds since 1970 UTC> <id>", so
// that a run the marks send again hands over only what did not go.
inline constexpr char kJournalName[] = "PASSON.JNL";
// Where the journal is written anew before it replaces the old one.
inline constexpr char kNewJournalName[] = "PASSON.JNL.NEW";
// An entry lives this long: far longer than the time between a copy going
// out and the marks moving past it.
inline constexpr int64_t kJournalKeepSeconds = 30 * 24 * 3600;

class SentJournal {
 public:
  explicit SentJournal(FileSystem& files) : files_(files) {}
  ~SentJournal();
  SentJournal(const SentJournal&) = delete;
  SentJournal& operator=(const SentJournal&) = delete;

  // Reads the journal kJournalName in dir (a host directory; "" is the
  // working directory), made mode 0600 when missing and never through a
  // link. When it holds entries older than kJournalKeepSeconds before now,
  // or lines that are no entry (a write a power cut tore), it is written
  // anew without them, synced and renamed over the old one. Returns 0 or
  // the errno of what failed; *what then says what that was.
  int Open(const std::string& dir, int64_t now, std::string* what);
  bool Contains(std::string_view id) const { return ids_.contains(std::string(id)); }
  // Appends the entry and puts it on disk before it returns: 0 or the errno.
  int Record(std::string_view id, int64_t now);
  // Entries dropped when it was opened.
  int dropped() const { return dropped_; }
  const std::string& path() const { return path_; }

 private:
  FileSystem& files_;
  std::string path_;
  int handle_ = -1;
  int dropped_ = 0;
  std::unordered_set<std::string> ids_;
};

}  // namespace passon

#endif  // PASSON_MAIL_SENT_JOURNAL_H_
