/*
 * Covers the rules that tell DOS names from host paths and the helpers that cut, join, split and
 * complete them. The distinction matters throughout: in a DOS name both slashes separate, while in
 * a host path a '\' is an ordinary character. A name starting with '/' is therefore a host path
 * even when it holds a '\'.
 */
#include "services/dos_name.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace passon {
namespace {

TEST(DosNameTest, SeparatorsDrivesAndDosNames) {
  struct Case {
    std::string_view name;
    bool drive;
    bool ends_with_separator;
    // True with a drive letter, or with a '\' in a name that does not start with '/'.
    bool dos_name;
    // Narrower than dos_name: the name needs a drive letter or a leading '\', so "WC\MSGS\" and
    // "1:\WC" fail here.
    bool dos_program_name;
  };
  const Case cases[] = {
      {"C:\\WC\\", true, true, true, true},
      {"c:", true, false, true, true},
      {"z:/bbs/", true, true, true, true},
      {"1:\\WC", false, false, true, false},  // no drive, but a '\': a DOS name
      {"\\WC\\MSGS", false, false, true, true},
      // A relative name with a '\' is handed to the importer as the host's.
      {"WC\\MSGS\\", false, true, true, false},
      {"/srv/bbs/", false, true, false, false},
      {"/srv/a\\b", false, false, false, false},  // a host name may hold a '\'
      {"bbs/msgs", false, false, false, false},
      {"C", false, false, false, false},
      {"", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(HasDriveLetter(c.name), c.drive);
    EXPECT_EQ(EndsWithSeparator(c.name), c.ends_with_separator);
    EXPECT_EQ(IsDosName(c.name), c.dos_name);
    EXPECT_EQ(IsDosProgramName(c.name), c.dos_program_name);
  }
  EXPECT_TRUE(IsSeparator('\\') && IsSeparator('/'));
  // The colon is no separator, which is why "c:" has a drive yet does not end with a separator.
  EXPECT_FALSE(IsSeparator(':'));
}

TEST(DosNameTest, CutAtNulKeepsTheNameBeforeIt) {
  struct Case {
    std::string_view name;
    std::string_view cut;
  };
  // The lengths are given because a string_view built from a plain literal would stop at the first
  // NUL. "MSG7.DAT", the NUL and "junk" make 8 + 1 + 4 = 13.
  const Case cases[] = {
      {std::string_view("MSG7.DAT\0junk", 13), "MSG7.DAT"},
      {std::string_view("\0MSG7.DAT", 9), ""},
      {"MSG7.DAT", "MSG7.DAT"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutAtNul(c.name), c.cut);
  }
}

TEST(DosNameTest, JoinHostPathPutsOneSlashBetween) {
  struct Case {
    const char* dir;
    const char* entry;
    const char* path;
  };
  // An empty directory acts like the root, and an empty entry still leaves the slash at the end.
  const Case cases[] = {
      {"/srv/bbs", "msg7.dat", "/srv/bbs/msg7.dat"},
      {"/srv/bbs/", "msg7.dat", "/srv/bbs/msg7.dat"},
      {"/", "srv", "/srv"},
      {"", "srv", "/srv"},
      {"/srv/bbs", "", "/srv/bbs/"},
      {"/srv/bbs/", "", "/srv/bbs/"},
      // A '\' is an ordinary character of a host name.
      {"/srv/a\\", "b", "/srv/a\\/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " + " + c.entry);
    EXPECT_EQ(JoinHostPath(c.dir, c.entry), c.path);
  }
}

TEST(DosNameTest, DirectoryOfIsWhereAHostPathLies) {
  struct Case {
    const char* path;
    const char* dir;
  };
  // The slash before the last name is dropped unless it is the root itself: "/PASSON.MSG" gives
  // "/", not "", which stands for the working directory.
  const Case cases[] = {
      {"/srv/bbs/PASSON.MSG", "/srv/bbs"},
      {"data/PASSON.MSG", "data"},
      {"./PASSON.MSG", "."},
      {"/PASSON.MSG", "/"},
      {"PASSON.MSG", ""},  // the working directory
      {"/srv/bbs/", "/srv/bbs"},
      {"", ""},
      // A '\' is an ordinary character of a host name.
      {"/srv/a\\b", "/srv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DirectoryOf(c.path), c.dir);
  }
}

TEST(DosNameTest, WithTrailingSeparatorNeverDoublesOne) {
  struct Case {
    const char* directory;
    const char* expected;
  };
  // The separator added suits the kind of name: '\' after a drive or a name holding a '\', '/'
  // otherwise. One already there is kept, whichever it is.
  const Case cases[] = {
      {"C:\\board", "C:\\board\\"}, {"C:\\board\\", "C:\\board\\"},
      {"C:", "C:\\"},               {"/srv/bbs", "/srv/bbs/"},
      {"/srv/bbs/", "/srv/bbs/"},   {"bbs", "bbs/"},
      {"wc\\bbs", "wc\\bbs\\"},     {"C:/board/", "C:/board/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    EXPECT_EQ(WithTrailingSeparator(c.directory), c.expected);
  }
}

TEST(DosNameTest, CandidateDirectoryFollowsTheHostRules) {
  struct Case {
    const char* candidate;
    // Given without its leading slash: "srv/x" stands for "/srv/x", and an empty string for the
    // root.
    const char* current;
    const char* expected;
  };
  // DOS candidates are put in upper case and closed with '\'; host names keep their case and get
  // '/'. For the relative "Bbs\Data" only the candidate changes case, and it lands under
  // "/srv/x/".
  const Case cases[] = {
      {"c:\\util", "srv/x", "C:\\UTIL\\"},
      {"C:\\BBS\\", "srv/x", "C:\\BBS\\"},
      {"c:/bbs", "srv/x", "C:/BBS\\"},
      {"\\bbs", "srv/x", "\\BBS\\"},
      {"Bbs\\Data", "srv/x", "/srv/x/BBS\\DATA\\"},
      {"/srv/Bbs", "srv/x", "/srv/Bbs/"},
      {"/srv/Bbs/", "srv/x", "/srv/Bbs/"},
      {"/srv/a\\b", "srv/x", "/srv/a\\b/"},
      {"bbs", "srv/x", "/srv/x/bbs/"},
      {"bbs", "", "/bbs/"},
      {"/", "", "/"},
      {"/srv/bbs", "", "/srv/bbs/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.candidate) + " in " + c.current);
    EXPECT_EQ(CandidateDirectory(c.candidate, c.current), c.expected);
  }
}

}  // namespace
}  // namespace passon
