#ifndef PASSON_PLATFORM_FILE_SYSTEM_H_
#define PASSON_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace passon {

// Host file operations on host paths. Every call returns 0 or the host's
// errno value; mapping onto DOS and run-time error numbers is done above.
enum class FileKind { None, Regular, Directory, Link, Other };

// Which file a path or handle is, and how it stands: enough to know the
// same file again in a later run, and whether a directory has changed.
struct FileStatus {
  FileKind kind = FileKind::None;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;  // last change of the contents, since 1970 UTC
  int64_t changed_ns = 0;   // last change of contents or attributes
  uint64_t links = 0;       // names it has; 0 once removed while open
};

struct DirEntry {
  std::string name;
  FileKind kind = FileKind::Regular;
};

// Only ordinary files open: a FIFO, socket or device answers EACCES at once
// (never blocking), a directory EISDIR. Files are created mode 0600 (less
// where the umask takes more away): they hold private mail. An existing
// file keeps its mode.
enum class OpenMode {
  Read,          // existing file, read only
  ReadWrite,     // existing file, read and write
  CreateWrite,   // create or truncate, write only
  Append,        // create when missing, writes go to the end
  CreateNew,     // create a file that does not exist yet, write only; an
                 // entry of that name, a symlink too, answers EEXIST
  AppendOwn,     // as Append, but a symlink in the file's place answers
                 // ELOOP: a file of the program's own is never written
                 // through a link planted beside it
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Entries of a directory, without "." and "..", in no particular order.
  virtual int ListDirectory(const std::string& dir,
                            std::vector<DirEntry>* entries) = 0;
  // What is at path; FileKind::None with ENOENT (or ENOTDIR) when nothing.
  virtual int Stat(const std::string& path, FileKind* kind) = 0;
  // The same, but a symlink itself is FileKind::Link, not what it points to.
  virtual int LinkStat(const std::string& path, FileKind* kind) = 0;
  // The status of what is at path (following symlinks), or of an open file.
  virtual int Status(const std::string& path, FileStatus* status) = 0;
  virtual int HandleStatus(int handle, FileStatus* status) = 0;
  // Opens a directory, to ask its status again without looking its name
  // up; closed with Close.
  virtual int OpenDirectory(const std::string& path, int* handle) = 0;

  virtual int Open(const std::string& path, OpenMode mode, int* handle) = 0;
  virtual int Close(int handle) = 0;
  // Reads up to n bytes at the handle's position; *got is what was read.
  virtual int Read(int handle, void* buffer, size_t n, size_t* got) = 0;
  // Reads up to n bytes at an absolute position, leaving the position alone.
  virtual int ReadAt(int handle, uint64_t position, void* buffer, size_t n,
                     size_t* got) = 0;
  virtual int Seek(int handle, uint64_t position) = 0;
  virtual int Size(int handle, uint64_t* size) = 0;
  // Writes all n bytes or fails.
  virtual int Write(int handle, const void* buffer, size_t n) = 0;
  // Flushes the file's data to disk.
  virtual int Sync(int handle) = 0;

  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Remove(const std::string& path) = 0;
  // Makes one directory with that mode (less where the umask takes more
  // away). Anything already at path, a symlink too, answers EEXIST: nothing
  // is ever made through a link.
  virtual int MakeDirectory(const std::string& path, int mode) = 0;
  // Flushes a directory, so that a rename in it is on disk.
  virtual int SyncDirectory(const std::string& dir) = 0;
  // Takes an exclusive, non-blocking lock on a directory for the life of the
  // process (EWOULDBLOCK when another process holds it). Programs the process
  // starts inherit it, so it is held until they have ended too.
  virtual int LockDirectory(const std::string& dir) = 0;
  // Takes an exclusive, non-blocking lock on an open file (EWOULDBLOCK when
  // another open of it holds one); closing the handle gives it up. Not
  // inherited by programs the process starts.
  virtual int LockFile(int handle) = 0;
  // Whether another process holds that lock now: 0 when it is free (nothing
  // is kept held), EWOULDBLOCK when it is held, or the errno of the test.
  virtual int ProbeDirectoryLock(const std::string& dir) = 0;

  // What this process may do with a path, by its effective ids.
  enum class Access {
    Write,    // a file: write it; a directory: create and remove entries in it
    Execute,  // run it as a program
  };
  // 0 when allowed, else the errno (EACCES, EROFS, ENOENT...).
  virtual int CheckAccess(const std::string& path, Access access) = 0;

  // The process's working directory, as an absolute host path.
  virtual int CurrentDirectory(std::string* cwd) = 0;

  // The absolute host path of what path names, every symlink on the way
  // followed (ENOENT when a link points at nothing).
  virtual int ResolveLinks(const std::string& path, std::string* resolved) = 0;
};

// Everything from the handle's place to the end of its file, appended to
// *bytes; 0 or the errno of the read that failed.
int ReadToEnd(FileSystem& files, int handle, std::string* bytes);

// A whole file as it is now, in *bytes (emptied first); 0 or the errno.
int ReadWholeFile(FileSystem& files, const std::string& path, std::string* bytes);

}  // namespace passon

#endif  // PASSON_PLATFORM_FILE_SYSTEM_H_
