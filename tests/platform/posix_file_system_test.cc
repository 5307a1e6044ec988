#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace passon::test {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Sets the process's umask for the life of the object.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(::umask(mask)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(PosixFileSystemTest, FilesAreCreatedPrivateWhateverTheUmaskAndKeepTheModeTheyHave) {
  TempDir dir;
  PosixFileSystem files;
  struct Case {
    mode_t umask;
    mode_t created;
  };
  const Case cases[] = {{022, 0600}, {0, 0600}, {077, 0600}, {0177, 0600}, {0377, 0400}};
  for (OpenMode mode : {OpenMode::CreateWrite, OpenMode::Append, OpenMode::CreateNew}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(mode) << " umask " << c.umask);
      const std::string path = dir.Path("made");
      ::unlink(path.c_str());
      Umask mask(c.umask);
      int handle = -1;
      ASSERT_EQ(files.Open(path, mode, &handle), 0);
      files.Close(handle);
      EXPECT_EQ(ModeOf(path), c.created);
    }
  }
  // An existing file keeps its mode: the sysop may have opened the log to a
  // group.
  const std::string log = dir.Path("run.log");
  dir.Write("run.log", "old\r\n");
  ::chmod(log.c_str(), 0640);
  Umask mask(022);
  int handle = -1;
  ASSERT_EQ(files.Open(log, OpenMode::Append, &handle), 0);
  files.Close(handle);
  EXPECT_EQ(ModeOf(log), 0640u);
}

TEST(PosixFileSystemTest, OnlyOrdinaryFilesOpenAndNothingBlocks) {
  TempDir dir;
  PosixFileSystem files;
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  dir.MakeDir("folder");
  struct Case {
    std::string path;
    OpenMode mode;
    int err;
  };
  const Case cases[] = {
      {fifo, OpenMode::Read, EACCES},          {fifo, OpenMode::ReadWrite, EACCES},
      {fifo, OpenMode::Append, EACCES},        {fifo, OpenMode::CreateWrite, EACCES},
      {"/dev/zero", OpenMode::Read, EACCES},   {"/dev/null", OpenMode::Append, EACCES},
      {dir.Path("folder"), OpenMode::Read, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int handle = -1;
    // A FIFO without a writer would hang a blocking open for ever; the run
    // would hold the data path's lock all that time.
    EXPECT_EQ(files.Open(c.path, c.mode, &handle), c.err);
  }
  // An ordinary file reads as usual after the non-blocking open.
  dir.Write("plain", "abc");
  int handle = -1;
  ASSERT_EQ(files.Open(dir.Path("plain"), OpenMode::Read, &handle), 0);
  char buf[8];
  size_t got = 0;
  EXPECT_EQ(files.Read(handle, buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, got), "abc");
  EXPECT_EQ(::fcntl(handle, F_GETFL) & O_NONBLOCK, 0);
  files.Close(handle);
}

TEST(PosixFileSystemTest, ANewFileIsNeverMadeThroughAnEntryAlreadyThere) {
  TempDir dir;
  PosixFileSystem files;
  dir.Write("victim", "keep");
  ASSERT_EQ(::symlink(dir.Path("victim").c_str(), dir.Path("link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Path("nothing").c_str(), dir.Path("dangling").c_str()), 0);
  for (const char* name : {"victim", "link", "dangling"}) {
    SCOPED_TRACE(name);
    int handle = -1;
    EXPECT_EQ(files.Open(dir.Path(name), OpenMode::CreateNew, &handle), EEXIST);
  }
  EXPECT_EQ(dir.Read("victim"), "keep");
  EXPECT_FALSE(dir.Exists("nothing"));

  FileKind kind = FileKind::None;
  EXPECT_EQ(files.LinkStat(dir.Path("link"), &kind), 0);
  EXPECT_EQ(kind, FileKind::Link);
  EXPECT_EQ(files.Stat(dir.Path("link"), &kind), 0);
  EXPECT_EQ(kind, FileKind::Regular);
  EXPECT_EQ(files.LinkStat(dir.Path("victim"), &kind), 0);
  EXPECT_EQ(kind, FileKind::Regular);
}

// The hold folder is made private whatever the umask, and a stricter umask
// is kept; nothing already in its place, a link least of all, is taken for
// it.
TEST(PosixFileSystemTest, DirectoriesAreMadePrivateAndNeverThroughAnEntryAlreadyThere) {
  TempDir dir;
  PosixFileSystem files;
  struct Case {
    mode_t umask;
    mode_t made;
  };
  const Case cases[] = {{022, 0700}, {0, 0700}, {077, 0700}, {0277, 0500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "umask " << c.umask);
    const std::string path = dir.Path("folder");
    ::rmdir(path.c_str());
    Umask mask(c.umask);
    ASSERT_EQ(files.MakeDirectory(path, 0700), 0);
    EXPECT_EQ(ModeOf(path), c.made);
  }

  dir.Write("file", "keep");
  dir.MakeDir("elsewhere");
  ASSERT_EQ(::symlink(dir.Path("elsewhere").c_str(), dir.Path("link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Path("nothing").c_str(), dir.Path("dangling").c_str()), 0);
  struct Refused {
    const char* name;
    int err;
  };
  const Refused refused[] = {
      {"folder", EEXIST}, {"file", EEXIST}, {"link", EEXIST},
      {"dangling", EEXIST}, {"missing/folder", ENOENT}, {"file/folder", ENOTDIR},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(files.MakeDirectory(dir.Path(r.name), 0700), r.err);
  }
  EXPECT_EQ(dir.Read("file"), "keep");
  EXPECT_FALSE(dir.Exists("nothing"));
  FileKind kind = FileKind::None;
  EXPECT_EQ(files.LinkStat(dir.Path("link"), &kind), 0);
  EXPECT_EQ(kind, FileKind::Link);
}

// A message file is known again by its device and inode, whatever its
// name; a directory's change times move when an entry is made in it.
TEST(PosixFileSystemTest, StatusTellsTheSameFileAgainAndSeesADirectoryChange) {
  TempDir dir;
  PosixFileSystem files;
  dir.Write("MSG1.DAT", "12345");
  FileStatus by_name;
  ASSERT_EQ(files.Status(dir.Path("MSG1.DAT"), &by_name), 0);
  EXPECT_EQ(by_name.kind, FileKind::Regular);
  EXPECT_EQ(by_name.size, 5u);
  EXPECT_NE(by_name.inode, 0u);

  int handle = -1;
  ASSERT_EQ(files.Open(dir.Path("MSG1.DAT"), OpenMode::Read, &handle), 0);
  FileStatus by_handle;
  ASSERT_EQ(files.HandleStatus(handle, &by_handle), 0);
  files.Close(handle);
  EXPECT_EQ(by_handle.device, by_name.device);
  EXPECT_EQ(by_handle.inode, by_name.inode);
  EXPECT_EQ(by_handle.modified_ns, by_name.modified_ns);

  // Replaced by another file of the same name: another inode.
  dir.Write("MSG1.NEW", "12345");
  ASSERT_EQ(std::rename(dir.Path("MSG1.NEW").c_str(), dir.Path("MSG1.DAT").c_str()), 0);
  FileStatus replaced;
  ASSERT_EQ(files.Status(dir.Path("MSG1.DAT"), &replaced), 0);
  EXPECT_NE(replaced.inode, by_name.inode);

  FileStatus before;
  ASSERT_EQ(files.Status(dir.path(), &before), 0);
  EXPECT_EQ(before.kind, FileKind::Directory);
  dir.Write("7.LCK", "");
  FileStatus after;
  ASSERT_EQ(files.Status(dir.path(), &after), 0);
  EXPECT_TRUE(after.modified_ns != before.modified_ns || after.changed_ns != before.changed_ns);

  EXPECT_EQ(files.Status(dir.Path("nothing"), &after), ENOENT);
  EXPECT_EQ(after.kind, FileKind::None);
  EXPECT_EQ(files.HandleStatus(-1, &after), EBADF);
}

TEST(PosixFileSystemTest, AFileOfOurOwnIsAppendedToButNeverThroughALink) {
  TempDir dir;
  PosixFileSystem files;
  dir.Write("victim", "keep");
  ASSERT_EQ(::symlink(dir.Path("victim").c_str(), dir.Path("journal").c_str()), 0);
  int handle = -1;
  EXPECT_EQ(files.Open(dir.Path("journal"), OpenMode::AppendOwn, &handle), ELOOP);
  EXPECT_EQ(dir.Read("victim"), "keep");

  for (const char* text : {"one\n", "two\n"}) {
    ASSERT_EQ(files.Open(dir.Path("own"), OpenMode::AppendOwn, &handle), 0);
    EXPECT_EQ(files.Write(handle, text, 4), 0);
    files.Close(handle);
  }
  EXPECT_EQ(dir.Read("own"), "one\ntwo\n");
}

// A lock on an open file keeps a second open of it out until it is closed.
TEST(PosixFileSystemTest, AFileLockHoldsUntilItsHandleCloses) {
  TempDir dir;
  PosixFileSystem files;
  int first = -1;
  int second = -1;
  ASSERT_EQ(files.Open(dir.Path("journal"), OpenMode::AppendOwn, &first), 0);
  ASSERT_EQ(files.Open(dir.Path("journal"), OpenMode::AppendOwn, &second), 0);
  EXPECT_EQ(files.LockFile(first), 0);
  EXPECT_EQ(files.LockFile(second), EWOULDBLOCK);
  files.Close(first);
  EXPECT_EQ(files.LockFile(second), 0);
  files.Close(second);
}

TEST(PosixFileSystemTest, ProgramsTheRunStartsInheritTheDataPathLock) {
  TempDir dir;
  PosixFileSystem files;
  ASSERT_EQ(files.LockDirectory(dir.path()), 0);
  // A child that outlives this lock holder still keeps the lock: it holds
  // the same open directory, as an importer started by the run does.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Refused while the parent (and so this child) holds it.
    ::_exit(::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The descriptor is not closed on exec.
  bool inherited = false;
  for (int fd = 3; fd < 1024; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (flags >= 0 && n > 0 && std::string(target, static_cast<size_t>(n)) == dir.path()) {
      inherited = inherited || (flags & FD_CLOEXEC) == 0;
    }
  }
  EXPECT_TRUE(inherited);
}

// The importer is told apart by the program a chain of links ends at.
TEST(PosixFileSystemTest, ResolvingLinksEndsAtTheFileTheChainNames) {
  TempDir dir;
  PosixFileSystem files;
  dir.MakeDir("real");
  dir.Write("real/program", "");
  ASSERT_EQ(symlink(dir.Path("real/program").c_str(), dir.Path("first").c_str()), 0);
  ASSERT_EQ(symlink("first", dir.Path("second").c_str()), 0);
  ASSERT_EQ(symlink(dir.Path("nothing").c_str(), dir.Path("dangling").c_str()), 0);
  std::string resolved;
  ASSERT_EQ(files.ResolveLinks(dir.Path("second"), &resolved), 0);
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir.Path("real/program").c_str(), real), nullptr);
  EXPECT_EQ(resolved, real);
  EXPECT_EQ(files.ResolveLinks(dir.Path("dangling"), &resolved), ENOENT);
}

}  // namespace
}  // namespace passon::test
