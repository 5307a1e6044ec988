/*
 * Offers DOS-style file calls on top of the host's file system and answers each with an ECode, 0
 * for success. Names are resolved through names_, and open files live in open_ under the numbers
 * given to the program, each with its own position and read-ahead. A handle comes from
 * OpenOrCloseFile, serves the size, status and transfer calls, and goes back through
 * OpenOrCloseFile with an empty name. Find remembers its last hit in found_, which must be cleared
 * whenever that entry is erased. Two further searches walk PATH, with different rules for empty
 * elements.
 */
#include "services/file_services.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "services/dos_name.h"
#include "services/error_numbers.h"
#include "services/run_failure.h"

namespace passon {
namespace {

constexpr char kPathVariable[] = "PATH";
constexpr char kPathListSeparator = ':';  // the host's, not DOS's ';'

constexpr int16_t kECodeInvalidFunction = 257;    // DOS error 1
constexpr int16_t kECodeInvalidAccessCode = 268;  // DOS error 12

// The open mode byte: the low two bits are the access, the rest are DOS
// sharing bits that mean nothing on the host.
constexpr int16_t kAccessMask = 0x03;
constexpr int16_t kAccessRead = 0;
constexpr int16_t kAccessWrite = 1;
constexpr int16_t kAccessReadWrite = 2;

// FileNotFound (2) becomes 258. None would become 256 and not 0, so callers answer success
// themselves.
int16_t ECodeFromDosError(DosError dos_error) {
  return static_cast<int16_t>(kECodeDosBase + DosErrorNumber(dos_error));
}

int16_t ECodeFromErrno(int err, bool path_missing = false) {
  return ECodeFromDosError(DosErrorFromErrno(err, path_missing));
}


}  // namespace

FileServices::FileServices(FileSystem& files, HostNames& names,
                           const Environment& environment)
    : files_(files), names_(names), environment_(environment) {}

FileServices::~FileServices() { CloseAll(); }

// Tries the last hit before searching open_, and returns null for a handle that is not open.
// Opening a file does not clear found_, so open_ must keep its elements in place on insertion, as
// std::map and std::unordered_map do.
FileServices::OpenHandle* FileServices::Find(int16_t handle) {
  if (found_ != nullptr && handle == found_handle_) return found_;
  auto it = open_.find(handle);
  if (it == open_.end()) return nullptr;
  found_handle_ = handle;
  found_ = &it->second;
  return found_;
}

void FileServices::CountMatchingFiles(const std::string& name, int16_t& count,
                                      Listing listing, int16_t& ecode) {
  int matches = 0;
  if (DosError err = names_.CountMatching(name, listing, &matches); err != DosError::None) {
    count = 0;
    ecode = ECodeFromDosError(err);
    return;
  }
  // Held at 32,767, since a larger number does not fit the 16-bit count.
  count = static_cast<int16_t>(
      std::min<int>(matches, std::numeric_limits<int16_t>::max()));
  ecode = 0;
}

void FileServices::DirectoryService(int16_t function, int16_t& drive,
                                    std::string& text, int16_t& ecode) {
  switch (function) {
    case kCurrentDirectoryFunction: {
      // Read into a local string, so text keeps its old value when the call fails.
      std::string current;
      const DosError err = names_.CurrentDirectoryText(&current);
      if (err == DosError::None) text = current;
      ecode = err == DosError::None ? 0 : ECodeFromDosError(err);
      break;
    }
    case 2:
    case 3:
    case 4:
      // The program core may not change the host's directories; only the
      // empty request, which DOS skips as a success, can be answered.
      ecode = CutAtNul(text).empty() ? 0 : kECodeInvalidFunction;
      break;
    default:
      ecode = kECodeInvalidFunction;
      break;
  }
  // Set on every path, failures included.
  drive = 0;
}

// With ecode 0, an empty result means that the name was found as given; otherwise result is the
// PATH element that holds it. When nothing is found, result is left as it was.
void FileServices::FindOnPath(const std::string& name, int16_t /*attributes*/,
                              std::string& result, int16_t& ecode) {
  std::string_view wanted = CutAtNul(name);
  if (wanted.empty()) {
    ecode = kECodeFileNotFound;
    return;
  }
  if (names_.IsOrdinaryFile(wanted)) {
    result.clear();
    ecode = 0;
    return;
  }
  ecode = kECodeFileNotFound;
  for (const std::string& element : PathSearchElements(environment_).elements) {
    if (names_.IsOrdinaryFile(PathCandidate(element, wanted))) {
      // The element is handed back as PATH spells it, with no separator added.
      result = element;
      ecode = 0;
      return;
    }
  }
}

// Splits PATH in order and records why the splitting stopped. "/bin:/usr/bin::/opt" gives /bin and
// /usr/bin, the end EmptyElement, and "/opt" as skipped. A trailing ':' also ends in an empty
// element, with nothing skipped. If PATH is not set, the list comes back as constructed.
PathSearchList PathSearchElements(const Environment& environment) {
  PathSearchList list;
  const std::optional<std::string> path = environment.Get(kPathVariable);
  if (!path) return list;
  list.end = PathSearchList::End::LastElement;
  std::string_view rest(*path);
  while (true) {
    const size_t end = rest.find(kPathListSeparator);
    const std::string_view element = rest.substr(0, end);
    // An empty element ends the search, as it always has on DOS.
    if (element.empty()) {
      list.end = PathSearchList::End::EmptyElement;
      if (end != std::string_view::npos) list.skipped = rest.substr(end + 1);
      return list;
    }
    list.elements.emplace_back(element);
    if (end == std::string_view::npos) return list;
    rest.remove_prefix(end + 1);
  }
}

std::string PathCandidate(std::string_view element, std::string_view name) {
  std::string candidate(element);
  // Unlike JoinHostPath, this takes a '\' at the end as a separator too.
  if (!EndsWithSeparator(candidate)) candidate += '/';
  candidate.append(name);
  return candidate;
}

// An empty name closes handle, whatever function says; any other name is opened or created. The
// handle argument is written only after a successful open, so it keeps its value on failure and
// after a close.
void FileServices::OpenOrCloseFile(int16_t function, const std::string& name,
                                   int16_t mode, int16_t /*attributes*/,
                                   int16_t& handle, int16_t& ecode) {
  std::string_view text = CutAtNul(name);
  if (text.empty()) {
    auto it = open_.find(handle);
    if (it == open_.end()) {
      ecode = kECodeInvalidHandle;
      return;
    }
    int err = files_.Close(it->second.host);
    // The entry goes even if the host's close failed, so a second close of the same number gets
    // the invalid-handle code. The cached pointer is compared and cleared while the entry still
    // exists.
    if (found_ == &it->second) found_ = nullptr;
    open_.erase(it);
    ecode = err == 0 ? 0 : ECodeFromErrno(err);
    return;
  }

  std::string host_path;
  OpenMode open_mode = OpenMode::Read;
  if (function == kOpenFunction || function == kOpenMessageFileFunction || function == 3) {
    // A mode of 0x42 leaves 2, read and write; an access of 3 is refused.
    switch (mode & kAccessMask) {
      case kAccessRead:
        open_mode = OpenMode::Read;
        break;
      case kAccessWrite:  // the host has no write-only open of an existing file
      case kAccessReadWrite:
        open_mode = OpenMode::ReadWrite;
        break;
      default:
        ecode = kECodeInvalidAccessCode;
        return;
    }
    if (DosError err = names_.ResolveExisting(text, &host_path); err != DosError::None) {
      ecode = ECodeFromDosError(err);
      return;
    }
  } else if (function == kCreateFunction) {
    // The file attributes (read-only, hidden, system) have no host meaning.
    open_mode = OpenMode::CreateWrite;
    if (DosError err = names_.ResolveForCreate(text, &host_path); err != DosError::None) {
      ecode = ECodeFromDosError(err);
      return;
    }
  } else {
    ecode = kECodeBadOpenFunction;
    return;
  }

  // DOS hands out the lowest free handle.
  int16_t number = next_handle_;
  while (open_.count(number) != 0) {
    // Tested before the increment, so the number cannot overflow.
    if (number == std::numeric_limits<int16_t>::max()) {
      ecode = ECodeFromDosError(DosError::TooManyOpenFiles);
      return;
    }
    ++number;
  }
  int host = -1;
  // The host file is opened only once a number is found, so running out of numbers leaves no host
  // file open, and a failed open leaves no entry in open_.
  if (int err = files_.Open(host_path, open_mode, &host)) {
    // When a file is being created, ENOENT points to a missing directory and not a missing file,
    // so it is reported as path not found.
    ecode = ECodeFromErrno(err, function == kCreateFunction);
    return;
  }
  OpenHandle& opened = open_[number];
  opened = OpenHandle{};
  opened.host = host;
  handle = number;
  ecode = 0;
}

// Also rewinds: after a success the next transfer with position 0 starts at the beginning of the
// file. On failure, size and the position stay as they were.
void FileServices::GetFileSize(int16_t handle, int64_t& size, int16_t& ecode) {
  OpenHandle* file = Find(handle);
  if (file == nullptr) {
    ecode = kECodeInvalidHandle;
    return;
  }
  uint64_t bytes = 0;
  if (int err = files_.Size(file->host, &bytes)) {
    ecode = ECodeFromErrno(err);
    return;
  }
  size = static_cast<int64_t>(std::min<uint64_t>(bytes, std::numeric_limits<int64_t>::max()));
  file->position = 0;
  // A rewind starts the file afresh: what was read ahead is not trusted.
  file->ahead.Drop();
  ecode = 0;
}

// Leaves the position and the read-ahead alone, unlike GetFileSize.
void FileServices::GetFileStatus(int16_t handle, FileStatus& status, int16_t& ecode) {
  OpenHandle* file = Find(handle);
  if (file == nullptr) {
    ecode = kECodeInvalidHandle;
    return;
  }
  if (int err = files_.HandleStatus(file->host, &status)) {
    ecode = ECodeFromErrno(err);
    return;
  }
  ecode = 0;
}

// On entry count is the number of bytes wanted, on success the number moved; on failure it and the
// kept position are unchanged. Since position 0 means "go on", a caller returns to the first byte
// through GetFileSize.
void FileServices::TransferBlock(int16_t handle, int16_t function,
                                 uint64_t position, std::span<uint8_t> buffer,
                                 uint16_t& count, int16_t& ecode) {
  bool write = false;
  switch (function) {
    case kReadFunction:
    case 10:
      break;
    case kWriteFunction:
    case 11:
      write = true;
      break;
    default:
      ecode = kECodeBadTransferFunction;
      return;
  }
  OpenHandle* file = Find(handle);
  if (file == nullptr) {
    ecode = kECodeInvalidHandle;
    return;
  }
  // Position 0 is no move: the transfer continues where the last one ended
  // (or at the start after GetFileSize). The position is kept here, so a
  // read is a positioned host read (or none) and needs no seek.
  uint64_t at = position != 0 ? position : file->position;
  // The smaller of the two keeps the transfer inside buffer, and as count has 16 bits, the casts
  // back lose nothing.
  size_t n = std::min<size_t>(count, buffer.size());
  if (write) {
    // Dropped before writing, so that a later read cannot return bytes from before the write.
    file->ahead.Drop();
    // The write takes no offset of its own, so the host file must first be moved to at.
    if (int err = files_.Seek(file->host, at)) {
      ecode = ECodeFromErrno(err);
      return;
    }
    if (int err = files_.Write(file->host, buffer.data(), n)) {
      ecode = ECodeFromErrno(err);
      return;
    }
    file->position = at + n;
    count = static_cast<uint16_t>(n);
  } else {
    size_t got = 0;
    if (int err = file->ahead.Read(files_, file->host, at, buffer.data(), n, &got)) {
      ecode = ECodeFromErrno(err);
      return;
    }
    // Advances by what was really read. A short read still answers ecode 0, so the caller has to
    // look at count.
    file->position = at + got;
    count = static_cast<uint16_t>(got);
  }
  ecode = 0;
}

// The results of the host closes are not reported. found_ is cleared because it would point to an
// erased entry.
void FileServices::CloseAll() {
  for (auto& [handle, file] : open_) files_.Close(file.host);
  open_.clear();
  found_ = nullptr;
}

// A handle of 0 stands for no open file: the call then does nothing and ecode keeps its earlier
// value. Setting handle to 0 at the end makes a second call harmless.
void CloseHandle(FileServices& files, int16_t& handle, int16_t& ecode) {
  if (handle == 0) return;
  files.OpenOrCloseFile(kOpenFunction, "", 0, 0, handle, ecode);
  if (ecode > 0) EnterECodeScreen();
  handle = 0;
}

// Unlike PathSearchElements, this takes an empty element as the working directory and goes on.
// With PATH "bin::/usr/bin" in /srv/bbs, it looks in /srv/bbs/bin, /srv/bbs and /usr/bin, in that
// order.
std::optional<std::string> FindProgramOnPath(FileSystem& files,
                                             const Environment& environment,
                                             std::string_view program) {
  const std::optional<std::string> path = environment.Get(kPathVariable);
  if (!path) return std::nullopt;
  std::string cwd;
  // Without a working directory, relative and empty elements are passed over, but absolute ones
  // are still searched.
  const bool have_cwd = files.CurrentDirectory(&cwd) == 0;
  size_t start = 0;
  for (;;) {
    const size_t colon = path->find(kPathListSeparator, start);
    const std::string element =
        path->substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string dir;
    if (!element.empty() && element.front() == '/') {
      dir = element;
    } else if (have_cwd) {
      dir = element.empty() ? cwd : cwd + "/" + element;
    }
    if (!dir.empty()) {
      const std::string candidate = JoinHostPath(dir, program);
      FileKind kind = FileKind::None;
      // A directory with the program's name does not match, and the search goes on.
      if (files.Stat(candidate, &kind) == 0 && kind == FileKind::Regular) return candidate;
    }
    // Tested after the lookup, so the last element is tried too.
    if (colon == std::string::npos) return std::nullopt;
    start = colon + 1;
  }
}

}  // namespace passon
