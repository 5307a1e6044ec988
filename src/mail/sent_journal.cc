/*
 * Keeps one entry per mail copy in a text file and the same entries in memory. Open has to succeed
 * first: it parses the lines, folds them together through Apply, leaves out what is unreadable or
 * too old, and replaces the file when something in it needs tidying. After that a new entry is
 * formatted as a line, appended and synced, and only then applied to the map, so memory never runs
 * ahead of the disk. Lookups use the map alone.
 */
#include "mail/sent_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <utility>

namespace passon {
namespace {

constexpr std::string_view kHeldWord = "held";
constexpr std::string_view kFailingWord = "failing";
// The largest number of 18 digits, 999999999999999999, still fits an int64_t, so the sum in
// Seconds cannot overflow.
constexpr size_t kMostTimeDigits = 18;

std::string InDirectory(const std::string& dir, const char* name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::optional<int64_t> Seconds(std::string_view text) {
  if (text.empty() || text.size() > kMostTimeDigits) return std::nullopt;
  int64_t seconds = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    seconds = seconds * 10 + (ch - '0');
  }
  return seconds;
}

// "<...>" without blanks or control bytes; a torn id lacks its '>'.
bool IsIdentifier(std::string_view id) {
  if (id.size() < 3 || id.front() != '<' || id.back() != '>') return false;
  for (char ch : id) {
    if (static_cast<unsigned char>(ch) <= ' ' || static_cast<unsigned char>(ch) >= 0x7F) {
      return false;
    }
  }
  return true;
}

// Splits at every single blank and tells the forms apart by the number of fields: "1700000000
// failing 1699990000 <a@b>" has four. Two blanks in a row make an empty field, and the line is
// refused. The id is a view into the line, whose bytes must outlive it. After false, entry and id
// may be half set and must not be used.
bool ParseEntry(std::string_view line, JournalEntry* entry, std::string_view* id) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t blank = line.find(' ', start);
    fields.push_back(line.substr(start, blank == std::string_view::npos ? blank : blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  const std::optional<int64_t> seen = Seconds(fields.front());
  if (!seen || !IsIdentifier(fields.back())) return false;
  entry->seen = *seen;
  entry->first_failure = 0;
  *id = fields.back();
  if (fields.size() == 2) {
    entry->state = CopyState::Sent;
    return true;
  }
  if (fields.size() == 3 && fields[1] == kHeldWord) {
    entry->state = CopyState::Held;
    return true;
  }
  if (fields.size() == 4 && fields[1] == kFailingWord) {
    const std::optional<int64_t> first = Seconds(fields[2]);
    if (!first) return false;
    entry->state = CopyState::Failing;
    entry->first_failure = *first;
    return true;
  }
  return false;
}

// Writes the form ParseEntry reads back. The id is not checked here: one that IsIdentifier refuses
// would be dropped at the next Open.
std::string EntryLine(std::string_view id, const JournalEntry& entry) {
  std::string line = std::to_string(entry.seen) + " ";
  switch (entry.state) {
    case CopyState::Sent:
      break;
    case CopyState::Held:
      line += std::string(kHeldWord) + " ";
      break;
    case CopyState::Failing:
      line += std::string(kFailingWord) + " " + std::to_string(entry.first_failure) + " ";
      break;
  }
  return line + std::string(id) + "\n";
}

}  // namespace

SentJournal::~SentJournal() {
  if (handle_ >= 0) files_.Close(handle_);
}

// Folds a line into the map, whether read by Open or just appended. The later of the two seen
// times wins whatever the order: a Sent entry seen at 100 that meets a failing line seen at 200
// stays Sent, with seen 200. Two failing lines keep the earlier first failure.
void SentJournal::Apply(std::string_view id, const JournalEntry& entry) {
  auto [it, added] = entries_.try_emplace(std::string(id), entry);
  if (added) {
    order_.emplace_back(id);
    return;
  }
  JournalEntry& known = it->second;
  const int64_t seen = std::max(known.seen, entry.seen);
  if (entry.state != CopyState::Failing) {
    known = entry;
  } else if (known.state == CopyState::Failing) {
    known.first_failure = std::min(known.first_failure, entry.first_failure);
  }
  // A failure line after a sent or held one (a clock set back, a journal
  // pieced together by hand) never makes that copy go again.
  known.seen = seen;
}

int SentJournal::Open(const std::string& dir, int64_t now, std::string* what) {
  path_ = InDirectory(dir, kJournalName);
  *what = "cannot open the journal " + path_;
  // Opened for appending first: that makes it (0600) when it is missing and
  // refuses a link planted in its place before anything is read.
  if (int rc = files_.Open(path_, OpenMode::AppendOwn, &handle_); rc != 0) return rc;
  std::string bytes;
  *what = "cannot read the journal " + path_;
  if (int rc = ReadWholeFile(files_, path_, &bytes); rc != 0) return rc;

  // A last line without its LF is kept when it is whole, but the file is
  // written anew: an append must not join it and be lost with it.
  bool rewrite = !bytes.empty() && bytes.back() != '\n';
  size_t lines = 0;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string_view line = std::string_view(bytes).substr(start, end - start);
    // Without a final LF, end is the size of the file, so start passes it and the loop ends.
    start = end + 1;
    JournalEntry entry;
    std::string_view id;
    if (!ParseEntry(line, &entry, &id)) {
      ++dropped_;
      rewrite = true;
      continue;
    }
    ++lines;
    Apply(id, entry);
  }
  // Fewer entries than good lines means that some id had several: a failing line and a later sent
  // one count as 2 lines but 1 entry.
  if (lines != entries_.size()) rewrite = true;

  std::string kept;
  std::vector<std::string> order;
  for (const std::string& id : order_) {
    const auto it = entries_.find(id);
    // The renewal time is added because Offered lets seen lag by up to 12 hours. An entry goes
    // only when it is more than 2592000 + 43200 = 2635200 seconds old.
    if (now - it->second.seen > kJournalKeepSeconds + kJournalRenewSeconds) {
      ++dropped_;
      rewrite = true;
      entries_.erase(it);
      continue;
    }
    kept += EntryLine(id, it->second);
    order.push_back(id);
  }
  order_ = std::move(order);
  if (!rewrite) return 0;

  // Written whole beside it, on disk, then put in its place in one step: a
  // run killed half way leaves the old journal, never half of one.
  const std::string new_path = InDirectory(dir, kNewJournalName);
  *what = "cannot write the journal anew as " + new_path;
  // A run that was killed may have left this file, and CreateNew would answer EEXIST to it. ENOENT
  // is the usual case.
  if (int rc = files_.Remove(new_path); rc != 0 && rc != ENOENT) return rc;
  int handle = -1;
  if (int rc = files_.Open(new_path, OpenMode::CreateNew, &handle); rc != 0) return rc;
  int rc = files_.Write(handle, kept.data(), kept.size());
  if (rc == 0) rc = files_.Sync(handle);
  // Closed even after a failed write or sync, so the handle does not leak; the first error is the
  // one returned.
  const int closed = files_.Close(handle);
  if (rc == 0) rc = closed;
  *what = "cannot put the new journal in place of " + path_;
  if (rc == 0) rc = files_.Rename(new_path, path_);
  if (rc == 0) rc = files_.SyncDirectory(dir.empty() ? "." : dir);
  if (rc != 0) return rc;
  // Appends go to the new file from now on.
  files_.Close(handle_);
  // If the open below fails, the destructor must not close the old handle a second time.
  handle_ = -1;
  *what = "cannot open the journal " + path_;
  return files_.Open(path_, OpenMode::AppendOwn, &handle_);
}

const JournalEntry* SentJournal::Find(std::string_view id) const {
  const auto it = entries_.find(std::string(id));
  return it == entries_.end() ? nullptr : &it->second;
}

bool SentJournal::Contains(std::string_view id) const {
  const JournalEntry* entry = Find(id);
  return entry != nullptr && entry->state != CopyState::Failing;
}

// The callers apply their entries only after this returns 0, so a failed write or sync leaves the
// map unchanged.
int SentJournal::Append(const std::string& lines) {
  if (int rc = files_.Write(handle_, lines.data(), lines.size()); rc != 0) return rc;
  return files_.Sync(handle_);
}

int SentJournal::Record(std::string_view id, int64_t now) {
  const JournalEntry entry{CopyState::Sent, now, 0};
  if (int rc = Append(EntryLine(id, entry)); rc != 0) return rc;
  Apply(id, entry);
  return 0;
}

// All the lines go out in one write and one sync. An empty list touches nothing, and an id given
// twice only adds a line that the next Open folds away.
int SentJournal::RecordHeld(const std::vector<std::string>& ids, int64_t now) {
  const JournalEntry entry{CopyState::Held, now, 0};
  std::string lines;
  for (const std::string& id : ids) lines += EntryLine(id, entry);
  if (lines.empty()) return 0;
  if (int rc = Append(lines); rc != 0) return rc;
  for (const std::string& id : ids) Apply(id, entry);
  return 0;
}

// Any known entry ends it here, a failing one too, so first_failure keeps the time of the first
// failure. Renewing seen is left to Offered.
int SentJournal::RecordFailure(std::string_view id, int64_t now) {
  if (Find(id) != nullptr) return 0;
  const JournalEntry entry{CopyState::Failing, now, now};
  if (int rc = Append(EntryLine(id, entry)); rc != 0) return rc;
  Apply(id, entry);
  return 0;
}

int SentJournal::Offered(std::string_view id, int64_t now) {
  const JournalEntry* known = Find(id);
  // A clock set back makes the difference negative, which counts as too recent to renew.
  if (known == nullptr || now - known->seen < kJournalRenewSeconds) return 0;
  // A copy, so that the state and first failure are written again unchanged and the map keeps its
  // old time if the append fails.
  JournalEntry entry = *known;
  entry.seen = now;
  if (int rc = Append(EntryLine(id, entry)); rc != 0) return rc;
  Apply(id, entry);
  return 0;
}

}  // namespace passon
