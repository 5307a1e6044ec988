#include "mail/sent_journal.h"

#include <cerrno>
#include <vector>

namespace passon {
namespace {

std::string InDirectory(const std::string& dir, const char* name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A whole file as it is now; 0 or the errno.
int ReadWhole(FileSystem& files, const std::string& path, std::string* bytes) {
  bytes->clear();
  int handle = -1;
  if (int rc = files.Open(path, OpenMode::Read, &handle); rc != 0) return rc;
  std::vector<char> buffer(64 * 1024);
  int rc = 0;
  for (;;) {
    size_t got = 0;
    rc = files.Read(handle, buffer.data(), buffer.size(), &got);
    if (rc != 0 || got == 0) break;
    bytes->append(buffer.data(), got);
  }
  files.Close(handle);
  return rc;
}

// "<seconds> <id>": the seconds in decimal, the id "<...>" without blanks.
bool ParseEntry(std::string_view line, int64_t* when, std::string_view* id) {
  const size_t blank = line.find(' ');
  if (blank == 0 || blank == std::string_view::npos || blank > 18) return false;
  int64_t seconds = 0;
  for (char ch : line.substr(0, blank)) {
    if (ch < '0' || ch > '9') return false;
    seconds = seconds * 10 + (ch - '0');
  }
  *id = line.substr(blank + 1);
  if (id->size() < 3 || id->front() != '<' || id->back() != '>') return false;
  for (char ch : *id) {
    if (static_cast<unsigned char>(ch) <= ' ' || static_cast<unsigned char>(ch) >= 0x7F) {
      return false;
    }
  }
  *when = seconds;
  return true;
}

std::string EntryLine(std::string_view id, int64_t now) {
  return std::to_string(now) + " " + std::string(id) + "\n";
}

}  // namespace

SentJournal::~SentJournal() {
  if (handle_ >= 0) files_.Close(handle_);
}

int SentJournal::Open(const std::string& dir, int64_t now, std::string* what) {
  path_ = InDirectory(dir, kJournalName);
  *what = "cannot open the journal " + path_;
  // Opened for appending first: that makes it (0600) when it is missing and
  // refuses a link planted in its place before anything is read.
  if (int rc = files_.Open(path_, OpenMode::AppendOwn, &handle_); rc != 0) return rc;
  std::string bytes;
  *what = "cannot read the journal " + path_;
  if (int rc = ReadWhole(files_, path_, &bytes); rc != 0) return rc;

  std::string kept;
  bool rewrite = !bytes.empty() && bytes.back() != '\n';
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string_view line = std::string_view(bytes).substr(start, end - start);
    start = end + 1;
    int64_t when = 0;
    std::string_view id;
    if (!ParseEntry(line, &when, &id) || now - when > kJournalKeepSeconds) {
      ++dropped_;
      rewrite = true;
      continue;
    }
    ids_.emplace(id);
    kept += EntryLine(id, when);
  }
  if (!rewrite) return 0;

  // Written whole beside it, on disk, then put in its place in one step: a
  // run killed half way leaves the old journal, never half of one.
  const std::string new_path = InDirectory(dir, kNewJournalName);
  *what = "cannot write the journal anew as " + new_path;
  if (int rc = files_.Remove(new_path); rc != 0 && rc != ENOENT) return rc;
  int handle = -1;
  if (int rc = files_.Open(new_path, OpenMode::CreateNew, &handle); rc != 0) return rc;
  int rc = files_.Write(handle, kept.data(), kept.size());
  if (rc == 0) rc = files_.Sync(handle);
  const int closed = files_.Close(handle);
  if (rc == 0) rc = closed;
  *what = "cannot put the new journal in place of " + path_;
  if (rc == 0) rc = files_.Rename(new_path, path_);
  if (rc == 0) rc = files_.SyncDirectory(dir.empty() ? "." : dir);
  if (rc != 0) return rc;
  // Appends go to the new file from now on.
  files_.Close(handle_);
  handle_ = -1;
  *what = "cannot open the journal " + path_;
  return files_.Open(path_, OpenMode::AppendOwn, &handle_);
}

int SentJournal::Record(std::string_view id, int64_t now) {
  const std::string line = EntryLine(id, now);
  if (int rc = files_.Write(handle_, line.data(), line.size()); rc != 0) return rc;
  if (int rc = files_.Sync(handle_); rc != 0) return rc;
  ids_.emplace(id);
  return 0;
}

}  // namespace passon
