#include "services/text_files.h"

#include <cerrno>
#include <utility>

#include "services/dos_name.h"
#include "services/dos_text.h"
#include "services/error_numbers.h"
#include "services/run_failure.h"

namespace passon {
namespace {

constexpr char kLineEnd[] = "\r\n";
// Output is handed to the host in pieces of about this size; the export
// file of a large run is written in a few calls, not one per line.
constexpr size_t kWriteBufferLimit = 64 * 1024;
constexpr size_t kReadChunk = 64 * 1024;

bool IsEmptyName(const std::string& name) { return CutAtNul(name).empty(); }

[[noreturn]] void RaiseFromDosError(DosError dos_error) {
  RaiseRunTimeError(RunTimeErrorFromDosError(dos_error));
}

}  // namespace

TextFiles::TextFiles(FileSystem& files, HostNames& names)
    : files_(files), names_(names) {}

TextFiles::~TextFiles() { CloseAllQuietly(); }

TextFiles::OpenFile& TextFiles::Get(Id id) {
  auto it = open_.find(id);
  if (it == open_.end()) RaiseRunTimeError(kRunTimeBadFileNumber);
  return it->second;
}

TextFiles::Id TextFiles::OpenWith(const std::string& name, OpenMode mode) {
  if (IsEmptyName(name)) RaiseRunTimeError(kRunTimeBadFileName);
  const bool writable = mode != OpenMode::Read;
  std::string host_path;
  DosError dos_error = writable ? names_.ResolveForCreate(name, &host_path)
                           : names_.ResolveExisting(name, &host_path);
  if (dos_error != DosError::None) RaiseFromDosError(dos_error);
  int handle = -1;
  // After a resolve, a missing entry means the directory went away when
  // creating, or the file itself when opening.
  if (int err = files_.Open(host_path, mode, &handle)) {
    // Something already in the place of a file to be made new, or a link
    // where none may be followed: refused, as DOS refuses access.
    if (err == EEXIST || err == ELOOP) RaiseRunTimeError(kRunTimePermissionDenied);
    RaiseRunTimeError(RunTimeErrorFromErrno(err, writable));
  }
  Id id = next_id_++;
  OpenFile& file = open_[id];
  file.handle = handle;
  file.writable = writable;
  file.line_through = mode == OpenMode::Append;
  return id;
}

TextFiles::Id TextFiles::OpenInput(const std::string& name) {
  return OpenWith(name, OpenMode::Read);
}

TextFiles::Id TextFiles::Create(const std::string& name) {
  return OpenWith(name, OpenMode::CreateWrite);
}

TextFiles::Id TextFiles::CreateNew(const std::string& name) {
  return OpenWith(name, OpenMode::CreateNew);
}

TextFiles::Id TextFiles::Append(const std::string& name) {
  return OpenWith(name, OpenMode::Append);
}

bool TextFiles::FillInput(OpenFile& file) {
  if (file.input_pos < file.input.size()) return true;
  if (file.input_ended) return false;
  file.input.resize(kReadChunk);
  file.input_pos = 0;
  size_t got = 0;
  if (int err = files_.Read(file.handle, file.input.data(), kReadChunk, &got)) {
    file.input.clear();
    RaiseRunTimeError(RunTimeErrorFromErrno(err));
  }
  file.input.resize(got);
  if (got == 0) file.input_ended = true;
  return got > 0;
}

TextFiles::LineRead TextFiles::ReadLine(Id id, std::string& line, size_t most) {
  OpenFile& file = Get(id);
  if (file.writable) RaiseRunTimeError(kRunTimeBadFileMode);
  line.clear();
  if (file.at_start) {
    file.at_start = false;
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    size_t matched = 0;
    while (matched < kByteOrderMark.size() && FillInput(file) &&
           file.input[file.input_pos] == kByteOrderMark[matched]) {
      ++file.input_pos;
      ++matched;
    }
    // Only a whole mark is skipped; the bytes of a partial one are text.
    if (matched != kByteOrderMark.size()) line.assign(kByteOrderMark.substr(0, matched));
  }
  if (!FillInput(file)) return line.empty() ? LineRead::End : LineRead::Line;
  for (;;) {
    const size_t start = file.input_pos;
    const size_t end = FindFirstOf(file.input, start, "\r\n");
    const size_t stop = end == std::string::npos ? file.input.size() : end;
    if (line.size() + (stop - start) > most) return LineRead::TooLong;
    line.append(file.input, start, stop - start);
    file.input_pos = stop;
    if (end == std::string::npos) {
      if (!FillInput(file)) return LineRead::Line;
      continue;
    }
    const char ended_by = file.input[file.input_pos++];
    // A CR LF is one line end, also when a block boundary falls between.
    if (ended_by == '\r' && FillInput(file) && file.input[file.input_pos] == '\n') {
      ++file.input_pos;
    }
    return LineRead::Line;
  }
}

std::string TextFiles::ReadAll(Id id) {
  OpenFile& file = Get(id);
  if (file.writable) RaiseRunTimeError(kRunTimeBadFileMode);
  std::string bytes;
  while (true) {
    size_t old_size = bytes.size();
    bytes.resize(old_size + kReadChunk);
    size_t got = 0;
    if (int err = files_.Read(file.handle, bytes.data() + old_size, kReadChunk, &got)) {
      RaiseRunTimeError(RunTimeErrorFromErrno(err));
    }
    bytes.resize(old_size + got);
    if (got < kReadChunk) break;
  }
  return bytes;
}

void TextFiles::Write(Id id, std::string_view bytes) {
  OpenFile& file = Get(id);
  if (!file.writable) RaiseRunTimeError(kRunTimeBadFileMode);
  file.pending.append(bytes);
  if (file.pending.size() >= kWriteBufferLimit) {
    if (int number = WritePending(file)) RaiseRunTimeError(number);
  }
}

void TextFiles::WriteLine(Id id, std::string_view bytes) {
  OpenFile& file = Get(id);
  if (!file.writable) RaiseRunTimeError(kRunTimeBadFileMode);
  file.pending.append(bytes);
  file.pending.append(kLineEnd);
  if (file.line_through || file.pending.size() >= kWriteBufferLimit) {
    if (int number = WritePending(file)) RaiseRunTimeError(number);
  }
}

int TextFiles::WritePending(OpenFile& file) {
  if (file.pending.empty()) return 0;
  int err = files_.Write(file.handle, file.pending.data(), file.pending.size());
  // What could not be written is dropped with the failure it raises, so a
  // later close does not report the same failure a second time.
  file.pending.clear();
  return err == 0 ? 0 : RunTimeErrorFromErrno(err);
}

void TextFiles::Flush(Id id) {
  OpenFile& file = Get(id);
  if (!file.writable) return;
  if (int number = WritePending(file)) RaiseRunTimeError(number);
  if (int err = files_.Sync(file.handle)) RaiseRunTimeError(RunTimeErrorFromErrno(err));
}

int TextFiles::CloseFile(OpenFile& file) {
  int number = WritePending(file);
  int err = files_.Close(file.handle);
  if (number == 0 && err != 0) number = RunTimeErrorFromErrno(err);
  return number;
}

void TextFiles::Close(Id id) {
  auto it = open_.find(id);
  // Closing a file that is not open is no error, as with CLOSE in BASIC.
  if (it == open_.end()) return;
  int number = CloseFile(it->second);
  open_.erase(it);
  if (number != 0) RaiseRunTimeError(number);
}

bool TextFiles::IsOpen(Id id) const { return open_.count(id) != 0; }

void TextFiles::CloseAll() {
  int first = 0;
  for (auto& [id, file] : open_) {
    int number = CloseFile(file);
    if (first == 0) first = number;
  }
  open_.clear();
  if (first != 0) RaiseRunTimeError(first);
}

void TextFiles::CloseAllQuietly() {
  // The last way out: there is no one left to report a failure to.
  for (auto& [id, file] : open_) CloseFile(file);
  open_.clear();
}

void TextFiles::Delete(const std::string& name) {
  if (IsEmptyName(name)) RaiseRunTimeError(kRunTimeBadFileName);
  std::string host_path;
  if (DosError dos_error = names_.ResolveExisting(name, &host_path); dos_error != DosError::None) {
    RaiseFromDosError(dos_error);
  }
  if (int err = files_.Remove(host_path)) RaiseRunTimeError(RunTimeErrorFromErrno(err));
}

void TextFiles::DeleteIfPresent(const std::string& name) {
  if (IsEmptyName(name)) RaiseRunTimeError(kRunTimeBadFileName);
  std::string host_path;
  const DosError dos_error = names_.ResolveExisting(name, &host_path);
  if (dos_error == DosError::FileNotFound) return;
  if (dos_error != DosError::None) RaiseFromDosError(dos_error);
  if (int err = files_.Remove(host_path); err != 0 && err != ENOENT) {
    RaiseRunTimeError(RunTimeErrorFromErrno(err));
  }
}

void TextFiles::Rename(const std::string& from, const std::string& to) {
  if (IsEmptyName(from) || IsEmptyName(to)) RaiseRunTimeError(kRunTimeBadFileName);
  std::string from_path, to_path;
  if (DosError dos_error = names_.ResolveExisting(from, &from_path); dos_error != DosError::None) {
    RaiseFromDosError(dos_error);
  }
  if (DosError dos_error = names_.ResolveForCreate(to, &to_path); dos_error != DosError::None) {
    RaiseFromDosError(dos_error);
  }
  if (int err = files_.Rename(from_path, to_path)) {
    RaiseRunTimeError(RunTimeErrorFromErrno(err));
  }
}

void TextFiles::SyncDirectoryOf(const std::string& name) {
  if (IsEmptyName(name)) RaiseRunTimeError(kRunTimeBadFileName);
  std::string path;
  if (DosError dos_error = names_.ResolveForCreate(name, &path);
      dos_error != DosError::None) {
    RaiseFromDosError(dos_error);
  }
  // Some file systems cannot sync a directory (EINVAL); they have nothing
  // to flush that a rename could lose.
  const std::string dir = DirectoryOf(path);
  int err = files_.SyncDirectory(dir.empty() ? "." : dir);
  if (err != 0 && err != EINVAL) RaiseRunTimeError(RunTimeErrorFromErrno(err));
}

}  // namespace passon
