/*
 * Drives the DOS-style file services against real files in a temporary directory, through a file
 * system that can be told to fail a chosen operation. A test lays out files, calls a service with
 * a DOS name or a handle, and then checks the ecode together with the arguments the service writes
 * back. The ecode lives in the shared run context and the next call overwrites it, so it has to be
 * checked before another service runs. A DOS error appears in it as 256 plus its number, so file
 * not found, DOS error 2, is 258.
 */
#include "services/file_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/run_context.h"
#include "support/fakes.h"

namespace passon {
namespace {

using test::FaultyFileSystem;
using test::TestPlatform;

struct FileServicesTest : ::testing::Test {
  // Drive C: is mapped to the "c" directory below the temporary one, so "C:\\WC\\X.DAT" is the
  // host file c/WC/X.DAT. Names without a drive are found in the temporary directory itself, which
  // is the working directory.
  FileServicesTest() { t.environment.vars["PASSON_DRIVE_C"] = t.dir.Path("c"); }
  FileServices& files() { return t.context().file_services; }
  int16_t& ecode() { return t.context().ecode; }

  // Returns the handle the service wrote, or the initial 0 when the open failed. In these tests
  // function 0 opens an existing file, 1 creates or truncates one, and 2 is used with the
  // read-write mode.
  int16_t Open(int16_t function, const std::string& name, int16_t mode = 0) {
    int16_t handle = 0;
    files().OpenOrCloseFile(function, name, mode, 0, handle, ecode());
    return handle;
  }
  // The empty name is what makes the call a close; the function number does not matter. The handle
  // is passed by reference, but the service leaves its value alone.
  void Close(int16_t& handle) {
    files().OpenOrCloseFile(0, "", 0, 0, handle, ecode());
  }
  // Reads count bytes; returns them as text (count receives what was read).
  std::string Read(int16_t handle, uint64_t position, uint16_t& count) {
    // The dots make bytes the transfer did not fill stand out from file contents.
    std::vector<uint8_t> buffer(1024, '.');
    files().TransferBlock(handle, 0, position, buffer, count, ecode());
    return std::string(buffer.begin(), buffer.begin() + std::min<size_t>(count, 1024));
  }

  TestPlatform t;
};

// The count ignores case, includes directories and empty files, and expands wildcards. A missing
// directory or an unmapped drive counts 0 and is no error.
TEST_F(FileServicesTest, CountMatchingFilesIsTheExistenceTest) {
  t.dir.Write("c/WC/makewild.dat", "");
  t.dir.Write("c/WC/MSGS/MSG1.DAT", "");
  t.dir.Write("c/WC/MSGS/msg2.dat", "");
  t.dir.MakeDir("c/WC/MSGLOCK");
  struct Case {
    std::string name;
    int16_t count;
  };
  const Case cases[] = {
      {"C:\\WC\\MAKEWILD.DAT", 1}, {"c:\\wc\\msglock", 1},
      {"c:\\wc\\msgs\\*.DAT", 2},  {"C:\\WC\\MSGLOCK\\1.LCK", 0},
      {"C:\\NOPE\\MSG1.DAT", 0},   {"Z:\\WC\\MAKEWILD.DAT", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int16_t count = -1;
    // The ecode starts at 258 to show that a successful count clears an earlier error, even when
    // it finds nothing.
    ecode() = 258;
    files().CountMatchingFiles(c.name, count, Listing::Fresh, ecode());
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(ecode(), 0);
  }
}

TEST_F(FileServicesTest, ACountTheHostRefusesAnswersItsECodeAndNoCount) {
  t.dir.Write("c/WC/MSGLOCK/7.LCK", "");
  t.dir.Write("c/WC/MSGS/msg2.dat", "");
  using Op = FaultyFileSystem::Op;
  struct Case {
    const char* name;
    Listing listing;
    Op op;
    int err;
    int16_t ecode;
    int16_t count;
  };
  // A name that exists exactly as written is found without listing its directory, so the first row
  // counts 1 although listing is refused. MSG2.DAT is msg2.dat on disk and needs the listing, so
  // the refusal shows as 261, which is 256 plus DOS error 5. The two KeptForRun rows ask the same
  // directory and get 261 and then 260, so a refused listing is not kept.
  const Case cases[] = {
      {"C:\\WC\\MSGLOCK\\7.LCK", Listing::EntriesFresh, Op::List, EACCES, 0, 1},
      {"C:\\WC\\MSGLOCK\\8.LCK", Listing::EntriesFresh, Op::List, EACCES, 261, 0},
      {"C:\\WC\\MSGS\\MSG2.DAT", Listing::KeptForRun, Op::List, EACCES, 261, 0},
      {"C:\\WC\\MSGS\\MSG3.DAT", Listing::KeptForRun, Op::List, EMFILE, 260, 0},
      {"C:\\WC\\MSGS\\MSG3.DAT", Listing::Fresh, Op::List, ENFILE, 260, 0},
      {"C:\\WC\\MSGS\\*.DAT", Listing::Fresh, Op::List, EIO, 287, 0},
      {"C:\\WC\\MSGS\\MSG2.DAT", Listing::Fresh, Op::Stat, EACCES, 261, 0},
      {"C:\\WC\\NONE\\MSG2.DAT", Listing::Fresh, Op::List, ENOENT, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One lookup may ask the host more than once, so the fault is set to last for 1000 calls. It
    // is cleared after the row, or it would spill into the next one.
    t.files.FailNext(c.op, c.err, 1000);
    int16_t count = -1;
    ecode() = -1;
    files().CountMatchingFiles(c.name, count, c.listing, ecode());
    EXPECT_EQ(ecode(), c.ecode);
    EXPECT_EQ(count, c.count);
    t.files.FailNext(c.op, 0, 0);
  }
}

TEST_F(FileServicesTest, DirectoryServiceReportsTheWorkingDirectoryAndDriveZero) {
  int16_t drive = 3;
  std::string text = "previous";
  ecode() = 258;
  files().DirectoryService(1, drive, text, ecode());
  // The directory comes back without its leading slash, so "/tmp/x" would read "tmp/x" and the
  // root gives an empty text.
  EXPECT_EQ(text, t.dir.path().substr(1));
  EXPECT_EQ(drive, 0);
  EXPECT_EQ(ecode(), 0);

  t.files.cwd = "/";
  drive = 1;
  files().DirectoryService(1, drive, text, ecode());
  EXPECT_EQ(text, "");
  EXPECT_EQ(drive, 0);
}

// The working directory is searched before PATH, and a hit there gives an empty result. Otherwise
// the result is the PATH element itself, without the file name and with its separators unchanged,
// so a caller has to join the two. A failed search leaves the result as it was.
TEST_F(FileServicesTest, FindOnPathReturnsTheElementAsWritten) {
  const std::string a = t.dir.Path("a");
  const std::string b = t.dir.Path("b");
  std::string b_dos = b;
  std::replace(b_dos.begin(), b_dos.end(), '/', '\\');
  t.dir.Write("HERE.CFG", "");
  t.dir.Write("a/HERE.CFG", "");
  t.dir.Write("a/BOTH.CFG", "");
  t.dir.Write("b/BOTH.CFG", "");
  t.dir.Write("b/only_b.cfg", "");
  t.dir.MakeDir("a/DIR.CFG");  // a directory is no hit
  t.dir.Write("b/DIR.CFG", "");
  t.dir.Write("sub/REL.CFG", "");
  struct Case {
    const char* label;
    std::optional<std::string> path;
    std::string name;
    int16_t ecode;
    std::string result;  // "(untouched)" when the search found nothing
  };
  const Case cases[] = {
      {"current directory first", a, "HERE.CFG", 0, ""},
      {"first hit wins", a + ":" + b, "BOTH.CFG", 0, a},
      {"later element, any case", a + ":" + b, "ONLY_B.CFG", 0, b},
      {"trailing separator kept", a + ":" + b + "/", "ONLY_B.CFG", 0, b + "/"},
      {"DOS separators", b_dos + "\\", "only_b.cfg", 0, b_dos + "\\"},
      {"directories do not count", a + ":" + b, "DIR.CFG", 0, b},
      {"relative element", "nope:sub", "REL.CFG", 0, "sub"},
      {"empty element ends the search", a + "::" + b, "ONLY_B.CFG", 258, "(untouched)"},
      {"leading empty element", ":" + b, "ONLY_B.CFG", 258, "(untouched)"},
      {"empty value", "", "ONLY_B.CFG", 258, "(untouched)"},
      {"missing elements", t.dir.Path("x") + ":" + t.dir.Path("y"), "BOTH.CFG", 258,
       "(untouched)"},
      {"no PATH", std::nullopt, "BOTH.CFG", 258, "(untouched)"},
      {"empty name", a, "", 258, "(untouched)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // An unset PATH and an empty one are separate cases, so the variable is erased rather than set
    // to "".
    if (c.path) {
      t.environment.vars["PATH"] = *c.path;
    } else {
      t.environment.vars.erase("PATH");
    }
    std::string result = "(untouched)";
    ecode() = 0;
    files().FindOnPath(c.name, 0, result, ecode());
    EXPECT_EQ(ecode(), c.ecode);
    EXPECT_EQ(result, c.result);
  }
}

// The two PATH searches side by side on one tree: the board's files are
// found the DOS way, a program to run the way a shell finds it.
TEST_F(FileServicesTest, TheTwoPathSearchesKeepTheirOwnRules) {
  const std::string a = t.dir.Path("a");
  const std::string b = t.dir.Path("b");
  t.dir.Write("b/UTIIMPRT", "");
  t.dir.Write("a/utiimprt", "");
  t.dir.Write("sub/UTIIMPRT", "");
  t.dir.MakeDir("d/UTIIMPRT");
  struct Case {
    const char* label;
    std::optional<std::string> path;
    std::string dos_result;  // FindOnPath: the element, "(none)" for 258
    std::string program;     // FindProgramOnPath: the host path, "" for none
  };
  const Case cases[] = {
      {"the DOS rule takes any case, the host rule only the name as written", a + ":" + b, a,
       b + "/UTIIMPRT"},
      {"an empty element ends the DOS search, and is the working directory on the host",
       t.dir.Path("x") + "::" + b, "(none)", b + "/UTIIMPRT"},
      {"a relative element is taken from the working directory by both", "sub", "sub",
       t.dir.Path("sub") + "/UTIIMPRT"},
      {"a directory of that name is no program and no file", t.dir.Path("d"), "(none)", ""},
      {"no PATH finds nothing", std::nullopt, "(none)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.path) {
      t.environment.vars["PATH"] = *c.path;
    } else {
      t.environment.vars.erase("PATH");
    }
    std::string result = "(none)";
    files().FindOnPath("UTIIMPRT", kOrdinaryFiles, result, ecode());
    EXPECT_EQ(result, c.dos_result);
    // The ecode is not reset between rows, so the third row also shows that a hit clears the 258
    // left by the second.
    EXPECT_EQ(ecode(), c.dos_result == "(none)" ? 258 : 0);
    EXPECT_EQ(FindProgramOnPath(t.files, t.environment, "UTIIMPRT").value_or(""), c.program);
  }
}

TEST_F(FileServicesTest, OpenFailuresAnswerTheirECode) {
  t.dir.Write("c/WC/MAKEWILD.DAT", "x");
  struct Case {
    int16_t function;
    std::string name;
    int16_t ecode;
  };
  // An unmapped drive gives 271, which is 256 plus DOS error 15, and a missing directory gives
  // 259. An unknown function gives plain 1, without the 256.
  const Case cases[] = {
      {0, "C:\\WC\\CONFDESC.DAT", 258}, {2, "C:\\WC\\MSGS\\MSG1.DAT", 259},
      {0, "Q:\\WC\\MAKEWILD.DAT", 271}, {1, "C:\\WC\\MSGS\\NEW.DAT", 259},
      {4, "C:\\WC\\MAKEWILD.DAT", 1},   {-1, "C:\\WC\\MAKEWILD.DAT", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "function " << c.function << " " << c.name);
    int16_t handle = 0;
    files().OpenOrCloseFile(c.function, c.name, 0, 0, handle, ecode());
    EXPECT_EQ(ecode(), c.ecode);
    EXPECT_EQ(handle, 0);
  }
  // Refused calls must not leave a file open on the host.
  EXPECT_TRUE(t.files.opened.empty());
}

TEST_F(FileServicesTest, CloseKeepsTheHandleWordAndRefusesUnknownHandles) {
  t.dir.Write("c/WC/MAKEWILD.DAT", "x");
  int16_t handle = Open(0, "c:\\wc\\makewild.dat");
  ASSERT_EQ(ecode(), 0);
  EXPECT_GT(handle, 0);
  EXPECT_EQ(t.files.opened, std::vector<std::string>{t.dir.Path("c/WC/MAKEWILD.DAT")});

  // Closing does not clear the caller's handle, so the second close below passes the same number
  // and gets 262. Because the next open reuses that number, an old handle value can come to mean a
  // different file.
  const int16_t opened = handle;
  files().OpenOrCloseFile(7, "", 0, 0, handle, ecode());  // any function closes
  EXPECT_EQ(ecode(), 0);
  EXPECT_EQ(handle, opened);
  Close(handle);
  EXPECT_EQ(ecode(), 262);

  // The freed number is handed out again, as DOS does.
  EXPECT_EQ(Open(0, "C:\\WC\\MAKEWILD.DAT"), opened);
}

TEST_F(FileServicesTest, OpenHonoursTheAccessAndIgnoresTheSharingBits) {
  t.dir.Write("MSG1.DAT", "abcdef");
  std::vector<uint8_t> block = {'X', 'Y'};
  uint16_t count = 2;

  // Mode 0x40 is a sharing bit with read access, and 0x42 is the same bit with read-write access.
  // The sharing bit changes nothing, so the same file can be open through both handles at once.
  int16_t read_only = Open(0, "MSG1.DAT", 0x40);
  ASSERT_EQ(ecode(), 0);
  files().TransferBlock(read_only, 1, 1, block, count, ecode());
  EXPECT_EQ(ecode(), 262);  // the host refuses a write on a read handle

  int16_t read_write = Open(2, "msg1.dat", 0x42);
  ASSERT_EQ(ecode(), 0);
  EXPECT_NE(read_write, read_only);
  // The count goes in as the bytes wanted and comes out as the bytes moved, so it is set again
  // before each transfer.
  count = 2;
  files().TransferBlock(read_write, 1, 1, block, count, ecode());
  EXPECT_EQ(ecode(), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(t.dir.Read("MSG1.DAT"), "aXYdef");

  Open(0, "MSG1.DAT", 3);
  EXPECT_EQ(ecode(), 268);  // DOS's invalid access code
}

TEST_F(FileServicesTest, ReadWriteOpenOfAReadOnlyFileIsAccessDenied) {
  t.dir.Write("MSG1.DAT", "abc");
  // The refusal is first simulated, which works under any user, and then provoked with real file
  // permissions below.
  t.files.FailNext(FaultyFileSystem::Op::Open, EACCES);
  EXPECT_EQ(Open(2, "MSG1.DAT", 2), 0);
  EXPECT_EQ(ecode(), 261);

  ::chmod(t.dir.Path("MSG1.DAT").c_str(), 0444);
  ::chmod(t.dir.path().c_str(), 0755);
  // Root may write any file: the real refusal is asked for as nobody, in a
  // child process that gives up root for good.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit on each path, so neither the test framework nor the fixture's
  // destructors run a second time in the copied process.
  if (child == 0) {
    // The group is given up first, because a process that is no longer root may not change it.
    // Exit status 3 tells this failure apart from 1, which means a wrong answer from the service.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    // The && makes the open finish before its ecode is read.
    const bool refused = Open(2, "MSG1.DAT", 2) == 0 && ecode() == 261;
    const bool readable = Open(0, "MSG1.DAT", 0) > 0 && ecode() == 0;
    ::_exit(refused && readable ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Without truncation the three new bytes would leave "new contents" in the file.
TEST_F(FileServicesTest, CreateTruncatesAnExistingFile) {
  t.dir.Write("OUT.DAT", "old contents");
  int16_t handle = Open(1, "out.dat");
  ASSERT_EQ(ecode(), 0);
  std::vector<uint8_t> block = {'n', 'e', 'w'};
  uint16_t count = 3;
  files().TransferBlock(handle, 11, 0, block, count, ecode());
  EXPECT_EQ(ecode(), 0);
  Close(handle);
  EXPECT_EQ(t.dir.Read("OUT.DAT"), "new");
}

// Asking which file a handle is costs the walk nothing: the file stands
// where it stood and what was read ahead is still used.
TEST_F(FileServicesTest, StatusOfAnOpenFileLeavesItWhereItStands) {
  t.dir.Write("MSG5.DAT", std::string(448, 'x') + "tail");
  int16_t handle = Open(2, "MSG5.DAT", 0x42);
  ASSERT_EQ(ecode(), 0);
  uint16_t count = 10;
  Read(handle, 20, count);
  // The first read took in the whole 452-byte file, so the two reads after the status call, at 30
  // and at 448, must add no host read.
  const int reads_before = t.files.reads;
  FileStatus status;
  files().GetFileStatus(handle, status, ecode());
  EXPECT_EQ(ecode(), 0);
  EXPECT_EQ(status.size, 452u);
  EXPECT_EQ(status.kind, FileKind::Regular);
  count = 4;
  EXPECT_EQ(Read(handle, 0, count), "xxxx");
  count = 4;
  EXPECT_EQ(Read(handle, 448, count), "tail");
  EXPECT_EQ(t.files.reads, reads_before);

  files().GetFileStatus(99, status, ecode());
  EXPECT_EQ(ecode(), kECodeInvalidHandle);
  // The status of an open file goes through the same fault point as its size, so failing Size
  // makes the status fail too.
  t.files.FailNext(FaultyFileSystem::Op::Size, EIO);
  files().GetFileStatus(handle, status, ecode());
  EXPECT_EQ(ecode(), kECodeDosBase + 31);
}

// A position is a byte offset from the start, except that 0 means "go on from here". Offset 0
// therefore cannot be asked for directly once the file has been read; asking for the size moves
// the file back to its start. The 448 bytes then come as blocks of 348 and 100, and after that as
// a count of 0 with no error.
TEST_F(FileServicesTest, TransferAtPositionZeroContinuesWhereTheFileStands) {
  std::string contents;
  for (int i = 0; i < 448; ++i) contents += static_cast<char>('A' + i % 26);
  t.dir.Write("MSG5.DAT", contents);
  int16_t handle = Open(2, "MSG5.DAT", 0x42);
  ASSERT_EQ(ecode(), 0);

  uint16_t count = 10;
  EXPECT_EQ(Read(handle, 20, count), contents.substr(20, 10));
  count = 5;
  EXPECT_EQ(Read(handle, 0, count), contents.substr(30, 5));  // after the last read

  int64_t size = -1;
  ecode() = 258;
  // Unlike the status call, this one moves the file: the next read at position 0 starts from the
  // first byte and not from 35.
  files().GetFileSize(handle, size, ecode());
  EXPECT_EQ(size, 448);
  EXPECT_EQ(ecode(), 0);

  const int reads_before = t.files.reads;
  count = 348;
  EXPECT_EQ(Read(handle, 0, count), contents.substr(0, 348));  // rewound
  EXPECT_EQ(t.files.reads, reads_before + 1);  // one host read per block
  count = 348;
  EXPECT_EQ(Read(handle, 0, count), contents.substr(348));
  EXPECT_EQ(count, 100);  // short, and no error
  EXPECT_EQ(ecode(), 0);
  count = 348;
  Read(handle, 0, count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ecode(), 0);
  count = 348;
  Read(handle, 5000, count);  // past the end
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ecode(), 0);
}

TEST_F(FileServicesTest, SizesAndPositionsPast4GiBDoNotWrap) {
  // A message file of a board that has run for years: sparse here, so only
  // the two blocks written take room.
  const uint64_t far = (uint64_t{1} << 32) + 100;
  t.dir.Write("MSG1.DAT", "near");
  // The far block is written straight through the host, so the size and the read below are checked
  // against a file the services did not make. Cut to 32 bits, its offset would be 100.
  const int fd = ::open(t.dir.Path("MSG1.DAT").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "far!", 4, static_cast<off_t>(far)), 4);
  ::close(fd);
  int16_t handle = Open(2, "MSG1.DAT", 0x42);
  ASSERT_EQ(ecode(), 0);

  int64_t size = -1;
  files().GetFileSize(handle, size, ecode());
  EXPECT_EQ(ecode(), 0);
  EXPECT_EQ(size, static_cast<int64_t>(far + 4));

  uint16_t count = 4;
  EXPECT_EQ(Read(handle, far, count), "far!");  // not the bytes at 100
  EXPECT_EQ(ecode(), 0);
  count = 4;
  Read(handle, 0, count);  // continues after it: the end of the file
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ecode(), 0);

  // A write there lands there too.
  std::vector<uint8_t> block = {'F', 'A', 'R'};
  // Only three bytes are written over "far!", so the '!' that survives shows where the block
  // landed.
  count = 3;
  files().TransferBlock(handle, 1, far, block, count, ecode());
  EXPECT_EQ(ecode(), 0);
  count = 4;
  EXPECT_EQ(Read(handle, far, count), "FAR!");
  count = 4;
  // The start of the file must be untouched: "ear" is left from "near", and the fourth byte lies
  // in the gap, which reads as zero.
  EXPECT_EQ(Read(handle, 1, count), std::string("ear", 3) + '\0');
}

TEST_F(FileServicesTest, TransferChecksItsFunctionAndHandle) {
  t.dir.Write("MSG5.DAT", "0123456789");
  int16_t handle = Open(0, "MSG5.DAT");
  std::vector<uint8_t> buffer(4, '.');
  struct Case {
    int16_t handle;
    int16_t function;
    int16_t ecode;
    uint16_t count;  // after the call; 4 asked
  };
  // An unknown function gives plain 3, while a handle that is not open gives 262. Refused calls
  // leave the count at the 4 that was asked for, so the count alone does not show whether anything
  // was read.
  const Case cases[] = {
      {handle, 2, 3, 4}, {handle, 12, 3, 4}, {handle, -1, 3, 4},
      {static_cast<int16_t>(handle + 1), 0, 262, 4}, {handle, 10, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "function " << c.function << " handle " << c.handle);
    uint16_t count = 4;
    files().TransferBlock(c.handle, c.function, 0, buffer, count, ecode());
    EXPECT_EQ(ecode(), c.ecode);
    EXPECT_EQ(count, c.count);
  }
  // A count beyond the buffer is cut to the buffer.
  uint16_t count = 1000;
  // Position 1 is the second byte, so the result starts with '1', and the count drops from 1000 to
  // the 4 bytes the buffer holds.
  files().TransferBlock(handle, 0, 1, buffer, count, ecode());
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "1234");
}

TEST_F(FileServicesTest, HostFailuresBecomeDosECodes) {
  t.dir.Write("MSG5.DAT", "0123456789");
  int16_t handle = Open(0, "MSG5.DAT");
  ASSERT_EQ(ecode(), 0);

  t.files.FailNext(FaultyFileSystem::Op::Read, EIO);
  uint16_t count = 4;
  Read(handle, 0, count);
  EXPECT_EQ(ecode(), 256 + 31);

  // The size starts at 77 to show that a failed call leaves the caller's value alone.
  int64_t size = 77;
  t.files.FailNext(FaultyFileSystem::Op::Size, EBADF);
  files().GetFileSize(handle, size, ecode());
  EXPECT_EQ(ecode(), 262);
  EXPECT_EQ(size, 77);

  t.files.FailNext(FaultyFileSystem::Op::Open, EMFILE);
  Open(0, "MSG5.DAT");
  EXPECT_EQ(ecode(), 260);

  // The handle is released even when the host reports an error on closing, so a close must not be
  // tried again: the second attempt gets 262.
  t.files.FailNext(FaultyFileSystem::Op::Close, EIO);
  Close(handle);
  EXPECT_EQ(ecode(), 256 + 31);
  Close(handle);
  EXPECT_EQ(ecode(), 262);  // a failed close still gives the handle up
}

}  // namespace
}  // namespace passon
