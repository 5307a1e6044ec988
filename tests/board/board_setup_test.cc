/*
 * Checks how LoadBoardSetup finds MAKEWILD.DAT, takes the version and the two limits from it, and
 * ends the run when a step fails. Makewild builds file images in memory; the tests write them
 * below a TestPlatform's temp directory, set WCHOME and PATH in its environment, and then look at
 * what the load left in the RunContext. The tests are tables of cases, and each case builds its
 * own TestPlatform, so no file, variable or armed failure carries over. A file that is not found
 * or holds unusable values ends in the error trap, a failing file call on the ECode screen.
 */
#include "board/board_setup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/run_context.h"
#include "services/run_failure.h"
#include "support/expect_failure.h"
#include "support/fakes.h"

namespace passon {
namespace {

using test::ExpectFailure;
using test::ExpectNoRunFailure;
using test::FaultyFileSystem;
using test::TestPlatform;

// Chosen apart from the version text, so a caller must pair the two: a 3.x version with kVersion4
// would put the limits where a version 3 file does not have them.
enum class Layout { kVersion4, kVersion3 };

// The head of a MAKEWILD.DAT: a version field of capacity 5 (length byte
// as given, so that damaged ones can be written), the two limits at the
// layout's offsets, the rest 0, cut or padded to size bytes.
std::string Makewild(const std::string& version, Layout layout,
                     uint16_t file_areas, uint16_t conferences,
                     size_t size = 1280, int length_byte = -1) {
  // Built at full length whatever size is asked for, because put_word writes as far as byte 1108;
  // a string of only 1000 bytes would be indexed past its end.
  std::string bytes(1280, '\0');
  // Only a negative length_byte means the true length, so that 0 can itself be written as a
  // damaged value.
  bytes[0] = static_cast<char>(length_byte >= 0 ? length_byte
                                                : static_cast<int>(version.size()));
  bytes.replace(1, version.size(), version);
  // Low byte first: 32761 is 0x7FF9 and is stored as F9 7F.
  auto put_word = [&bytes](size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
  };
  const bool v4 = layout == Layout::kVersion4;
  put_word(v4 ? 1105 : 801, file_areas);
  put_word(v4 ? 1107 : 803, conferences);
  // Cutting comes last: a size of 1000 drops the version 4 limits at 1105 to 1108 but leaves the
  // version field whole.
  bytes.resize(size, '\0');
  return bytes;
}

// Loads without failure, for the tests in which only the search or a file call decides the result.
const std::string kGoodMakewild = Makewild("4.10", Layout::kVersion4, 20, 50);

struct BoardSetupTest : ::testing::Test {
  TestPlatform t;
  // Must stay declared after t, since members are initialised in the order of their declaration.
  RunContext& ctx = t.context();

  void SetEnv(const std::string& name, const std::string& value) {
    t.environment.vars[name] = value;
  }
};

// Each expected directory ends with a separator, whether or not the variable had one: a slash
// after a host name, a backslash after a DOS name.
TEST_F(BoardSetupTest, FindsTheHomeDirectory) {
  struct Case {
    const char* label;
    const char* file;     // where MAKEWILD.DAT is written, below the temp dir
    const char* wchome;   // nullptr: unset; "@" stands for the temp dir
    const char* path;     // nullptr: unset; "@" stands for the temp dir
    const char* expected; // "@" stands for the temp dir
  };
  const Case cases[] = {
      {"WCHOME host name, case kept", "Board/MAKEWILD.DAT", "@/Board", nullptr,
       "@/Board/"},
      {"WCHOME with its separator", "board/MAKEWILD.DAT", "@/board/", nullptr,
       "@/board/"},
      {"WCHOME DOS name on a mapped drive, case kept",
       "c/board/MAKEWILD.DAT", "C:\\board", nullptr, "C:\\board\\"},
      {"WCHOME DOS name with a small drive letter", "c/wc/makewild.dat",
       "c:\\Wc\\", nullptr, "c:\\Wc\\"},
      {"WCHOME without the file: current directory", "MAKEWILD.DAT",
       "@/elsewhere", nullptr, "@/"},
      {"empty WCHOME: current directory", "MAKEWILD.DAT", "", nullptr, "@/"},
      {"file in the current directory", "MAKEWILD.DAT", nullptr, "@/bbs",
       "@/"},
      // The host's PATH is split on ':', so a DOS element has no drive.
      {"PATH DOS element is upper-cased", "data/bbs/MAKEWILD.DAT", nullptr,
       "@/none:data\\bbs", "@/DATA\\BBS\\"},
      {"PATH DOS element with its backslash", "data/BBS/MAKEWILD.DAT",
       nullptr, "Data\\Bbs\\", "@/DATA\\BBS\\"},
      {"PATH host element keeps its case", "Srv/Bbs/MAKEWILD.DAT", nullptr,
       "@/none:@/Srv/Bbs", "@/Srv/Bbs/"},
      {"PATH host element with its slash", "bbs/MAKEWILD.DAT", nullptr,
       "@/bbs/", "@/bbs/"},
      {"PATH relative element: below the current directory",
       "data/Bbs/MAKEWILD.DAT", nullptr, "data/Bbs", "@/data/Bbs/"},
      {"WCHOME without the file, then PATH", "bbs/MAKEWILD.DAT", "@/x",
       "@/bbs", "@/bbs/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestPlatform p;
    // The temp directory is known only once p exists, so the table writes it as "@" and inputs and
    // expected results go through the same replacement.
    auto expand = [&p](const char* text) {
      std::string out;
      for (const char* s = text; *s; ++s) {
        if (*s == '@') out += p.dir.path(); else out += *s;
      }
      return out;
    };
    // Maps drive C to the directory c below the temp dir: C:\board is then found as c/board, while
    // the home directory keeps the DOS spelling.
    p.environment.vars["PASSON_DRIVE_C"] = p.dir.Path("c");
    // A null pointer leaves the variable unset, which is a different case from setting it to an
    // empty text.
    if (c.wchome) p.environment.vars["WCHOME"] = expand(c.wchome);
    if (c.path) p.environment.vars["PATH"] = expand(c.path);
    p.dir.Write(c.file, kGoodMakewild);
    ExpectNoRunFailure([&] { LoadBoardSetup(p.context()); }, p.context().error_context);
    EXPECT_EQ(p.context().board.home_directory, expand(c.expected));
    EXPECT_EQ(p.context().error_context, "");
  }
}

TEST_F(BoardSetupTest, MissingEverywhereEndsWithTheSearchECode) {
  struct Case {
    const char* label;
    const char* file;  // nullptr: no MAKEWILD.DAT at all
    const char* path;
  };
  // In the second and third case the file does exist in b, but behind an empty element, so finding
  // it would be wrong. The last case writes x below a/MAKEWILD.DAT, which makes that name a
  // directory.
  const Case cases[] = {
      {"no file anywhere", nullptr, "@/a:@/b"},
      {"empty element ends the search", "b/MAKEWILD.DAT", "@/a::@/b"},
      {"leading empty element", "b/MAKEWILD.DAT", ":@/b"},
      {"a directory of that name does not count", "a/MAKEWILD.DAT/x",
       "@/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestPlatform p;
    std::string path;
    for (const char* s = c.path; *s; ++s) {
      if (*s == '@') path += p.dir.path(); else path += *s;
    }
    p.environment.vars["PATH"] = path;
    p.environment.vars["WCHOME"] = p.dir.Path("w");  // holds no file
    if (c.file) p.dir.Write(c.file, kGoodMakewild);
    ExpectFailure([&] { LoadBoardSetup(p.context()); }, FailureEntry::ErrorTrap, 0);
    EXPECT_EQ(p.context().error_context,
              "Unable to locate MAKEWILD.DAT in the DOS path.");
    // The ECode of the search stays in the context although this failure goes to the error trap
    // and not to the ECode screen.
    EXPECT_EQ(p.context().ecode, 258);
  }
}

TEST_F(BoardSetupTest, ReadsVersionAndLimits) {
  struct Case {
    const char* label;
    // A std::string and not a char pointer like the other texts: the image is full of zero bytes,
    // and a C string would stop at the first.
    std::string makewild;
    int16_t version;        // 0: the run ends
    int32_t conferences;
    int32_t file_areas;
    const char* message;    // ErrorContext when the run ends
  };
  // Makewild takes file areas before conferences, the expected columns are the other way round:
  // 20, 50 in the call becomes 50, 20 in the result. The limits are tested on both sides: 32760
  // conferences pass and 32761 fail, and for version 3 1000 pass and 1001 fail. In the 1000-byte
  // file the limits lie past the end and read as two blanks, 0x2020 or 8224.
  const Case cases[] = {
      {"4.10", Makewild("4.10", Layout::kVersion4, 20, 50), 4, 50, 20, ""},
      {"400", Makewild("400", Layout::kVersion4, 1, 1), 4, 1, 1, ""},
      {"3.30 reads the version 3 offsets",
       Makewild("3.30", Layout::kVersion3, 30, 200), 3, 200, 30, ""},
      {"V3.3", Makewild("V3.3", Layout::kVersion3, 5, 6), 3, 6, 5, ""},
      {"5.0", Makewild("5.0", Layout::kVersion4, 20, 50), 0, 0, 0,
       "Unsupported MAKEWILD version: 5.0"},
      {"length byte 0", Makewild("4.10", Layout::kVersion4, 20, 50, 1280, 0),
       0, 0, 0, "Unsupported MAKEWILD version: "},
      {"length byte 6", Makewild("4.100", Layout::kVersion4, 20, 50, 1280, 6),
       0, 0, 0, "Unsupported MAKEWILD version: "},
      {"32760 conferences", Makewild("4.1", Layout::kVersion4, 32760, 32760),
       4, 32760, 32760, ""},
      {"32761 conferences", Makewild("4.1", Layout::kVersion4, 20, 32761), 0,
       0, 0, "Unable to determine maximum conference number."},
      {"65535 conferences", Makewild("4.1", Layout::kVersion4, 20, 65535), 0,
       0, 0, "Unable to determine maximum conference number."},
      {"version 3 with 1001 conferences",
       Makewild("3.3", Layout::kVersion3, 20, 1001), 0, 0, 0,
       "Unable to determine maximum conference number."},
      {"version 3 with 1000", Makewild("3.3", Layout::kVersion3, 1000, 1000),
       3, 1000, 1000, ""},
      {"both maxima 0: only the conference message",
       Makewild("4.1", Layout::kVersion4, 0, 0), 0, 0, 0,
       "Unable to determine maximum conference number."},
      {"file areas 0", Makewild("4.1", Layout::kVersion4, 0, 10), 0, 0, 0,
       "Unable to determine maximum file areas number."},
      {"file areas above the limit",
       Makewild("4.1", Layout::kVersion4, 40000, 10), 0, 0, 0,
       "Unable to determine maximum file areas number."},
      {"a 1000-byte file reads blanks as 8224",
       Makewild("4.10", Layout::kVersion4, 1, 1, 1000), 4, 8224, 8224, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestPlatform p;
    p.dir.Write("MAKEWILD.DAT", c.makewild);
    RunContext& run = p.context();
    if (c.version != 0) {
      LoadBoardSetup(run);
      EXPECT_EQ(run.board.board_version, c.version);
      EXPECT_EQ(run.board.max_conference, c.conferences);
      EXPECT_EQ(run.board.max_file_area, c.file_areas);
      EXPECT_EQ(run.error_context, "");
    } else {
      ExpectFailure([&] { LoadBoardSetup(run); }, FailureEntry::ErrorTrap, 0);
      EXPECT_EQ(run.error_context, c.message);
    }
    // The file is closed again whatever it held.
    EXPECT_EQ(run.message_file_handle, 0);
    // The buffer keeps the full record length even when the file held only 1000 bytes.
    EXPECT_EQ(run.record_buffer.size(), 1280u);
  }
}

TEST_F(BoardSetupTest, FailingFileServiceEndsOnTheECodeScreen) {
  struct Case {
    const char* label;
    FaultyFileSystem::Op op;
    int err;
    int16_t ecode;
  };
  // The close case has read a good file to the end, and the load must still fail.
  const Case cases[] = {
      {"open refused", FaultyFileSystem::Op::Open, EACCES, 261},
      {"read fails", FaultyFileSystem::Op::Read, EIO, 287},
      {"close fails", FaultyFileSystem::Op::Close, EIO, 287},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestPlatform p;
    p.dir.Write("MAKEWILD.DAT", kGoodMakewild);
    p.files.FailNext(c.op, c.err);
    ExpectFailure([&] { LoadBoardSetup(p.context()); }, FailureEntry::ECodeScreen, 0);
    EXPECT_EQ(p.context().ecode, c.ecode);
    EXPECT_EQ(p.context().error_context, "Error reading " + p.dir.path() + "/MAKEWILD.DAT");
  }
}

}  // namespace
}  // namespace passon
