/*
 * Wraps POSIX calls on paths and descriptors, returning 0 or an errno value and giving results
 * through pointers. Open and OpenDirectory hand out descriptors that the caller must pass to
 * Close, while LockDirectory keeps its own in the object. Read, Write and Seek share the
 * descriptor's offset; ReadAt leaves it alone.
 */
#ifndef PASSON_PLATFORM_POSIX_FILE_SYSTEM_H_
#define PASSON_PLATFORM_POSIX_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace passon {

// The host's own files, through POSIX calls. No call ever takes a lock on a
// file of the board, so the board is never blocked.
class PosixFileSystem : public FileSystem {
 public:
  ~PosixFileSystem() override;

  int ListDirectory(const std::string& dir,
                    std::vector<DirEntry>* entries) override;
  int Stat(const std::string& path, FileKind* kind) override;
  int LinkStat(const std::string& path, FileKind* kind) override;
  int Status(const std::string& path, FileStatus* status) override;
  int HandleStatus(int handle, FileStatus* status) override;
  int OpenDirectory(const std::string& path, int* handle) override;
  int Open(const std::string& path, OpenMode mode, int* handle) override;
  int Close(int handle) override;
  // A short count with 0 means end of file: asking 10 bytes of a 4-byte file sets *got to 4.
  int Read(int handle, void* buffer, size_t n, size_t* got) override;
  int ReadAt(int handle, uint64_t position, void* buffer, size_t n,
             size_t* got) override;
  int Seek(int handle, uint64_t position) override;
  int Size(int handle, uint64_t* size) override;
  int Write(int handle, const void* buffer, size_t n) override;
  int Sync(int handle) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  int MakeDirectory(const std::string& path, int mode) override;
  int SyncDirectory(const std::string& dir) override;
  int LockDirectory(const std::string& dir) override;
  int LockFile(int handle) override;
  // Takes the lock and drops it at once, so 0 tells only that it was free then.
  int ProbeDirectoryLock(const std::string& dir) override;
  int CheckAccess(const std::string& path, Access access) override;
  int CurrentDirectory(std::string* cwd) override;
  int ResolveLinks(const std::string& path, std::string* resolved) override;

 private:
  // Left open across exec; a lock lasts until every inherited copy is closed too.
  std::vector<int> lock_fds_;
};

}  // namespace passon

#endif  // PASSON_PLATFORM_POSIX_FILE_SYSTEM_H_
