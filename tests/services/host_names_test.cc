/*
 * Runs DOS style names through HostNames against a temporary directory and checks which host path,
 * DOS error number or count comes back. Each HostNamesTest gets its own fixture with a fresh
 * TestPlatform, whose temporary directory is also the working directory and whose environment maps
 * drive C. The tables give expected host paths relative to that directory. Two of the tests make
 * listings or file tests fail through t.files, to tell a refusal from a missing name. The spelling
 * cases need a host file system that tells upper from lower case.
 */
#include "services/host_names.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>

#include "core/run_context.h"
#include "support/fakes.h"

namespace passon {
namespace {

using test::TestPlatform;

// A board laid out the way sysops copy it from DOS: some names in capitals,
// some in lower case, reached through drive C.
struct HostNamesTest : ::testing::Test {
  // OLD.DAT is a directory named like a message file, so that the tests can tell "an entry exists"
  // from "it is a regular file". Drives D and Q stay unmapped here, which the error 15 cases rely
  // on.
  HostNamesTest() {
    t.dir.Write("c/WC/MSGS/MSG7.DAT", "seven");
    t.dir.Write("c/WC/MSGS/msg0.dat", "zero");
    t.dir.MakeDir("c/WC/MSGS/OLD.DAT");
    t.dir.Write("c/WC/MSGS/MSG12.TXT", "");
    t.dir.Write("c/WC/makewild.dat", "wild");
    t.environment.vars["PASSON_DRIVE_C"] = t.dir.Path("c");
  }
  HostNames& names() { return t.context().names; }
  TestPlatform t;
};

// The error tells where the walk stopped. A missing last part gives 2, as for MSG8.DAT in a
// directory that exists. A missing earlier part, a file used as a directory or an overlong name
// gives 3, and a drive without a mapping gives 15.
TEST_F(HostNamesTest, ResolveExistingFindsDosNamesInAnyCase) {
  struct Case {
    // A std::string, not a char pointer, because a name may hold a NUL. The 23 byte case is cut at
    // its NUL, so only the 18 bytes before it are looked up.
    std::string name;
    int error;
    std::string host;  // below the temp dir, when found
  };
  const std::string root = t.dir.path();
  const Case cases[] = {
      {"C:\\WC\\MSGS\\MSG7.DAT", 0, "c/WC/MSGS/MSG7.DAT"},
      {"c:\\wc\\msgs\\msg7.dat", 0, "c/WC/MSGS/MSG7.DAT"},
      {"C:/WC/MSGS/MSG0.DAT", 0, "c/WC/MSGS/msg0.dat"},
      {"C:\\WC\\MAKEWILD.DAT", 0, "c/WC/makewild.dat"},
      {"C:\\\\WC\\/MAKEWILD.DAT", 0, "c/WC/makewild.dat"},
      {"C:\\WC\\MSGS\\", 0, "c/WC/MSGS"},
      {"C\\WC\\MAKEWILD.DAT", 0, "c/WC/makewild.dat"},  // relative
      {root + "/C/wc/MSGS/msg7.dat", 0, "c/WC/MSGS/MSG7.DAT"},
      {std::string("C:\\WC\\MAKEWILD.DAT\0junk", 23), 0, "c/WC/makewild.dat"},
      {"C:\\WC\\MSGS\\MSG8.DAT", 2, ""},
      {"MAKEWILD.DAT", 2, ""},
      {"", 2, ""},
      {"C:\\WC\\NOPE\\MSG7.DAT", 3, ""},
      {"C:\\WC\\MAKEWILD.DAT\\X", 3, ""},
      {"C:\\WC\\" + std::string(PATH_MAX, 'A'), 3, ""},
      {"D:\\WC\\MAKEWILD.DAT", 15, ""},
      {"E:\\ANY.DAT", 3, ""},  // mapped, but the drive's directory is missing
  };
  // Set before this test first calls names(), so the mapping is in place whenever the drive
  // variables are read.
  t.environment.vars["PASSON_DRIVE_E"] = t.dir.Path("no-such-drive");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string host = "untouched";
    EXPECT_EQ(DosErrorNumber(names().ResolveExisting(c.name, &host)), c.error);
    if (c.error == 0) {
      EXPECT_EQ(host, t.dir.Path(c.host));
    }
  }
}

// Capitals sort before small letters in ASCII, so MSG.DAT comes before Msg.dat and mSG.DAT. They
// are written in another order, so that the order of creation does not give the expected answer.
// With no exact match for msg.dat, the first of the three is taken.
TEST_F(HostNamesTest, SeveralCaseMatchesTakeTheFirstInByteOrder) {
  t.dir.Write("x/mSG.DAT", "");
  t.dir.Write("x/Msg.dat", "");
  t.dir.Write("x/MSG.DAT", "");
  std::string host;
  ASSERT_EQ(DosErrorNumber(names().ResolveExisting("X\\msg.dat", &host)), 0);
  EXPECT_EQ(host, t.dir.Path("x/MSG.DAT"));
  ASSERT_EQ(DosErrorNumber(names().ResolveExisting("X\\Msg.dat", &host)), 0);  // exact wins
  EXPECT_EQ(host, t.dir.Path("x/Msg.dat"));
}

TEST_F(HostNamesTest, ResolveForCreateKeepsTheSpellingOrTheExistingEntry) {
  struct Case {
    std::string name;
    int error;
    std::string host;
  };
  const Case cases[] = {
      {"C:\\WC\\Passon.Tmp", 0, "c/WC/Passon.Tmp"},
      {"c:\\wc\\MAKEWILD.DAT", 0, "c/WC/makewild.dat"},  // no twin
      {"NEW.LOG", 0, "NEW.LOG"},
      {"C:\\WC\\NOPE\\PASSON.TMP", 3, ""},
      {"C:\\WC\\MAKEWILD.DAT\\PASSON.TMP", 3, ""},
      {"C:\\", 3, ""},
      {"", 3, ""},
      {"Q:\\PASSON.TMP", 15, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string host = "untouched";
    EXPECT_EQ(DosErrorNumber(names().ResolveForCreate(c.name, &host)), c.error);
    if (c.error == 0) {
      EXPECT_EQ(host, t.dir.Path(c.host));
    }
  }
}

// Finding nothing is a count of 0 and not an error, even for a missing directory or an unmapped
// drive, where ResolveExisting would give 3 or 15. The bare * gives 4, the entries made by the
// fixture, so "." and ".." are not counted.
TEST_F(HostNamesTest, CountMatchingCountsFilesDirectoriesAndWildcards) {
  struct Case {
    std::string name;
    int count;
  };
  const Case cases[] = {
      {"C:\\WC\\MAKEWILD.DAT", 1},
      {"c:\\wc\\msgs", 1},  // a directory counts
      {"c:\\wc\\msgs\\old.dat", 1},
      {"c:\\wc\\msgs\\*.dat", 3},  // MSG7.DAT, msg0.dat and the directory
      {"C:\\WC\\MSGS\\MSG?.DAT", 2},
      {"C:\\WC\\MSGS\\msg*", 3},
      {"C:\\WC\\MSGS\\*", 4},
      {"C:\\WC\\MSGS\\*.LCK", 0},
      {"C:\\WC\\MSGS\\MSG8.DAT", 0},
      {"C:\\WC\\NOPE\\*.*", 0},
      {"C:\\WC\\NOPE\\MSG7.DAT", 0},
      {"D:\\WC\\MAKEWILD.DAT", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No count can be -1, so a call that reports success without storing a result fails the test.
    int count = -1;
    EXPECT_EQ(DosErrorNumber(names().CountMatching(c.name, Listing::Fresh, &count)), 0);
    EXPECT_EQ(count, c.count);
  }
}

// A plain yes or no: a directory, a missing name and an unmapped drive all give false, with no
// error to tell them apart.
TEST_F(HostNamesTest, OnlyRegularFilesAreOrdinary) {
  EXPECT_TRUE(names().IsOrdinaryFile("c:\\wc\\MAKEWILD.DAT"));
  EXPECT_FALSE(names().IsOrdinaryFile("C:\\WC\\MSGS\\OLD.DAT"));
  EXPECT_FALSE(names().IsOrdinaryFile("C:\\WC\\MSGS\\MSG8.DAT"));
  EXPECT_FALSE(names().IsOrdinaryFile("D:\\WC\\MAKEWILD.DAT"));
}

// A name is first tested as written, which needs no listing, so MSG7.DAT is found. Only when that
// fails must the directory be listed for other spellings, and the refusal then comes back as 5
// instead of "not found", for creating too, since a twin might exist.
TEST_F(HostNamesTest, ResolvingInADirectoryThatCannotBeListedFindsOnlyTheNameAsWritten) {
  struct Case {
    const char* name;
    int existing;  // ResolveExisting
    int create;    // ResolveForCreate
    bool ordinary;
    const char* host;  // below the temp dir, when found
  };
  const Case cases[] = {
      {"C:\\WC\\MSGS\\MSG7.DAT", 0, 0, true, "c/WC/MSGS/MSG7.DAT"},
      {"C:\\WC\\MSGS\\OLD.DAT", 0, 0, false, "c/WC/MSGS/OLD.DAT"},
      // Another spelling or a new name: the listing that would tell is refused.
      {"C:\\WC\\MSGS\\MSG0.DAT", 5, 5, false, ""},
      {"C:\\WC\\MSGS\\NEW.DAT", 5, 5, false, ""},
      {"C:\\WC\\MAKEWILD.DAT", 5, 5, false, ""},
      // No letter, so no other spelling: the test as written is the answer.
      {"C:\\WC\\MSGS\\7", 2, 0, false, "c/WC/MSGS/7"},
      // So is a directory not there as written: WC may hold a "nope".
      {"C:\\WC\\NOPE\\MSG7.DAT", 5, 5, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string host;
    // The large count keeps listings failing through all three lookups below, however many each
    // one makes.
    t.files.FailNext(test::FaultyFileSystem::Op::List, EACCES, 1000);
    EXPECT_EQ(DosErrorNumber(names().ResolveExisting(c.name, &host)), c.existing);
    if (c.existing == 0) {
      EXPECT_EQ(host, t.dir.Path(c.host));
    }
    EXPECT_EQ(DosErrorNumber(names().ResolveForCreate(c.name, &host)), c.create);
    if (c.create == 0) {
      EXPECT_EQ(host, t.dir.Path(c.host));
    }
    EXPECT_EQ(names().IsOrdinaryFile(c.name), c.ordinary);
    // Clears what is left of the failures before the next case.
    t.files.FailNext(test::FaultyFileSystem::Op::List, 0, 0);
  }
}

TEST_F(HostNamesTest, ARefusedTestIsAFailureNotAMissingFile) {
  struct Case {
    int err;
    int dos_error;
  };
  const Case cases[] = {{EACCES, 5}, {EMFILE, 4}, {EIO, 31}, {ENOENT, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "errno " << c.err);
    std::string host;
    // The fault is set anew before each of the two calls, so that both meet it.
    t.files.FailNext(test::FaultyFileSystem::Op::Stat, c.err);
    EXPECT_EQ(DosErrorNumber(names().ResolveExisting("C:\\WC\\MSGS\\MSG8.DAT", &host)), c.dos_error);
    t.files.FailNext(test::FaultyFileSystem::Op::Stat, c.err);
    // ENOENT is the one errno that means the name is free, so creating succeeds where
    // ResolveExisting gives 2. The other errors must come through unchanged.
    EXPECT_EQ(DosErrorNumber(names().ResolveForCreate("C:\\WC\\MSGS\\MSG8.DAT", &host)), c.dos_error == 2 ? 0 : c.dos_error);
  }
}

// Works on the text alone, with no fixture and no lookup. Slash, backslash and the drive's colon
// all count as separators, and the last one is kept. A separator after a NUL does not count, as
// the 17 byte case shows.
TEST(DirectoryPart, IsTheNameUpToItsLastSeparator) {
  struct Case {
    std::string name;
    std::string directory;
  };
  const Case cases[] = {
      {"C:\\WC\\MSGLOCK\\7.LCK", "C:\\WC\\MSGLOCK\\"},
      {"/srv/bbs/msgs/MSG1.DAT", "/srv/bbs/msgs/"},
      {"C:\\WC/msgs/MSG1.DAT", "C:\\WC/msgs/"},
      {"C:\\WC\\MSGS\\*.DAT", "C:\\WC\\MSGS\\"},
      {"\\PASSON.MPF", "\\"},
      {"data/PASSON.TMP", "data/"},
      {"C:MAKEWILD.DAT", "C:"},
      {"PASSON.CFG", "PASSON.CFG"},  // in the current directory: named whole
      {std::string("C:\\WC\\X.DAT\0\\junk", 17), "C:\\WC\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DirectoryPart(c.name), c.directory);
  }
}

TEST_F(HostNamesTest, CurrentDirectoryTextHasNoLeadingSeparator) {
  // The host path begins with a slash, which substr(1) drops; the root directory therefore becomes
  // an empty text.
  EXPECT_EQ(names().CurrentDirectoryText(), t.dir.path().substr(1));
  t.files.cwd = "/";
  EXPECT_EQ(names().CurrentDirectoryText(), "");
}

// The added separator follows the style of the element: bin gets a slash, ..\BIN a backslash.
// Relative elements are put behind the working directory without resolving "..", while a leading
// separator or a drive makes the element absolute already.
TEST_F(HostNamesTest, AbsoluteDirectoryEndsInOneSeparator) {
  struct Case {
    std::string element;
    std::string expected;  // "@" stands for the working directory
  };
  const Case cases[] = {
      {"", "@/"},
      {"bin", "@/bin/"},
      {"bin//", "@/bin/"},
      {"..\\BIN", "@/..\\BIN\\"},
      {"/usr/bin", "/usr/bin/"},
      {"/usr/bin/", "/usr/bin/"},
      {"/", "/"},
      {"\\WC", "\\WC\\"},
      {"C:\\DOS", "C:\\DOS\\"},
      {"C:\\DOS\\", "C:\\DOS\\"},
      {"C:\\", "C:\\"},
      {"C:", "C:\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    std::string expected = c.expected;
    if (expected.front() == '@') expected = t.dir.path() + expected.substr(1);
    EXPECT_EQ(names().AbsoluteDirectory(c.element), expected);
  }
}

}  // namespace
}  // namespace passon
