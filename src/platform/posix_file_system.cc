#include "platform/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace passon {

PosixFileSystem::~PosixFileSystem() {
  for (int fd : lock_fds_) ::close(fd);
}

int PosixFileSystem::ListDirectory(const std::string& dir,
                                   std::vector<DirEntry>* entries) {
  entries->clear();
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return errno;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    DirEntry entry;
    entry.name = e->d_name;
    switch (e->d_type) {
      case DT_REG: entry.kind = FileKind::Regular; break;
      case DT_DIR: entry.kind = FileKind::Directory; break;
      case DT_UNKNOWN:
      case DT_LNK: {
        // Follow links and ask again, as a DOS listing would show the target.
        FileKind kind = FileKind::None;
        Stat(dir + "/" + entry.name, &kind);
        entry.kind = kind == FileKind::None ? FileKind::Other : kind;
        break;
      }
      default: entry.kind = FileKind::Other; break;
    }
    entries->push_back(std::move(entry));
  }
  ::closedir(d);
  return 0;
}

namespace {

FileKind KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return FileKind::Regular;
  if (S_ISDIR(st.st_mode)) return FileKind::Directory;
  if (S_ISLNK(st.st_mode)) return FileKind::Link;
  return FileKind::Other;
}

// Private mail: nobody but the owner reads what the program creates.
constexpr mode_t kCreateMode = 0600;

}  // namespace

int PosixFileSystem::Stat(const std::string& path, FileKind* kind) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *kind = FileKind::None;
    return errno;
  }
  *kind = KindOf(st);
  return 0;
}

int PosixFileSystem::LinkStat(const std::string& path, FileKind* kind) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    *kind = FileKind::None;
    return errno;
  }
  *kind = KindOf(st);
  return 0;
}

int PosixFileSystem::Open(const std::string& path, OpenMode mode, int* handle) {
  // Opened without blocking, so a FIFO in place of a file cannot hang the
  // run; what is not an ordinary file is refused before anything is read.
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case OpenMode::Read: flags |= O_RDONLY; break;
    case OpenMode::ReadWrite: flags |= O_RDWR; break;
    case OpenMode::CreateWrite: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case OpenMode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case OpenMode::CreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    case OpenMode::AppendOwn: flags |= O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW; break;
  }
  int fd = ::open(path.c_str(), flags, kCreateMode);
  if (fd < 0) {
    // A FIFO without a reader refuses a write-only open with ENXIO.
    return errno == ENXIO ? EACCES : errno;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return err;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? EISDIR : EACCES;
  }
  const int status_flags = ::fcntl(fd, F_GETFL);
  if (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    int err = errno;
    ::close(fd);
    return err;
  }
  *handle = fd;
  return 0;
}

int PosixFileSystem::Close(int handle) {
  return ::close(handle) == 0 ? 0 : errno;
}

namespace {

// Reads until n bytes are in or the file ends, retrying interrupted calls;
// read_some(out, count, offset) is one host read at offset bytes in.
template <typename ReadSome>
int ReadFully(ReadSome read_some, void* buffer, size_t n, size_t* got) {
  size_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < n) {
    ssize_t r = read_some(out + done, n - done, done);
    if (r < 0) {
      if (errno == EINTR) continue;
      *got = done;
      return errno;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  *got = done;
  return 0;
}

}  // namespace

int PosixFileSystem::Read(int handle, void* buffer, size_t n, size_t* got) {
  return ReadFully([handle](char* out, size_t count, size_t) { return ::read(handle, out, count); },
                   buffer, n, got);
}

int PosixFileSystem::ReadAt(int handle, uint64_t position, void* buffer,
                            size_t n, size_t* got) {
  return ReadFully(
      [handle, position](char* out, size_t count, size_t offset) {
        return ::pread(handle, out, count, static_cast<off_t>(position + offset));
      },
      buffer, n, got);
}

namespace {

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<int64_t>(t.tv_nsec);
}

void FillStatus(const struct stat& st, FileStatus* status) {
  status->kind = KindOf(st);
  status->device = static_cast<uint64_t>(st.st_dev);
  status->inode = static_cast<uint64_t>(st.st_ino);
  status->size = static_cast<uint64_t>(st.st_size);
  status->modified_ns = Nanoseconds(st.st_mtim);
  status->changed_ns = Nanoseconds(st.st_ctim);
  status->links = static_cast<uint64_t>(st.st_nlink);
}

}  // namespace

int PosixFileSystem::Status(const std::string& path, FileStatus* status) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *status = FileStatus{};
    return errno;
  }
  FillStatus(st, status);
  return 0;
}

int PosixFileSystem::HandleStatus(int handle, FileStatus* status) {
  struct stat st;
  if (::fstat(handle, &st) != 0) {
    *status = FileStatus{};
    return errno;
  }
  FillStatus(st, status);
  return 0;
}

int PosixFileSystem::OpenDirectory(const std::string& path, int* handle) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  *handle = fd;
  return 0;
}

int PosixFileSystem::Seek(int handle, uint64_t position) {
  return ::lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0 ? errno : 0;
}

int PosixFileSystem::Size(int handle, uint64_t* size) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return errno;
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

int PosixFileSystem::Write(int handle, const void* buffer, size_t n) {
  const char* in = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(handle, in + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(w);
  }
  return 0;
}

int PosixFileSystem::Sync(int handle) {
  return ::fsync(handle) == 0 ? 0 : errno;
}

int PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::Remove(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystem::MakeDirectory(const std::string& path, int mode) {
  // mkdir never follows a symlink in the last place, and the umask is left
  // to take bits away: a sysop's stricter umask is kept.
  return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int PosixFileSystem::SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

int PosixFileSystem::LockDirectory(const std::string& dir) {
  // Not close-on-exec: the importer inherits the lock, so a run killed while
  // its importer still reads PASSON.MSG keeps the next run out until the
  // importer has finished.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    return err;
  }
  // Held until the process (and every program it started) ends; the kernel
  // drops it also on a kill.
  lock_fds_.push_back(fd);
  return 0;
}

int PosixFileSystem::LockFile(int handle) {
  return ::flock(handle, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

int PosixFileSystem::ProbeDirectoryLock(const std::string& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int err = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  // Closing the descriptor gives the lock up at once.
  ::close(fd);
  return err;
}

int PosixFileSystem::CheckAccess(const std::string& path, Access access) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  int mode = X_OK;
  if (access == Access::Write) mode = S_ISDIR(st.st_mode) ? W_OK | X_OK : W_OK;
  if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) != 0) return errno;
  // Root may "execute" any file that has one x bit; a file with none is
  // no program for anyone.
  if (access == Access::Execute && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return EACCES;
  return 0;
}

int PosixFileSystem::CurrentDirectory(std::string* cwd) {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return errno;
  *cwd = buf;
  return 0;
}

int PosixFileSystem::ResolveLinks(const std::string& path, std::string* resolved) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return errno;
  *resolved = buf;
  return 0;
}

}  // namespace passon
