// The tests' temporary directory: one that cannot be made stops the test
// instead of leaving an empty path that would put its files in the root.

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace passon::test {
namespace {

// Checks a TempDir from creation to removal, then the failure results of MakeTemporaryDirectory,
// the choice SystemTemporaryDirectory makes, and last a TempDir whose base is missing. Tests that
// touch files do so below a TempDir of their own. TMPDIR belongs to the whole process, so the test
// that changes it here puts it back, while the death test changes it only in a child process.
TEST(TempDirTest, IsMadeBelowTheBaseAndRemovedWithItsFiles) {
  TempDir outer;
  // Declared outside the block because the path is still needed once inner's destructor has run.
  std::string made;
  {
    TempDir inner(outer.path(), "inner-");
    made = inner.path();
    EXPECT_EQ(std::filesystem::path(made).parent_path(), outer.path());
    EXPECT_TRUE(std::filesystem::path(made).filename().string().starts_with("inner-"));
    EXPECT_TRUE(std::filesystem::is_directory(made));
    inner.Write("a/b/file", "x");
    EXPECT_EQ(inner.Read("a/b/file"), "x");
  }
  EXPECT_FALSE(std::filesystem::exists(made));
}

TEST(TempDirTest, ABaseWhereNoDirectoryCanBeMadeGivesTheError) {
  TempDir dir;
  dir.Write("a-file", "");
  struct Case {
    const char* name;
    std::string base;
    int err;
  };
  const Case cases[] = {
      {"a base that does not exist", dir.Path("no-such-directory"), ENOENT},
      {"a base that is a file", dir.Path("a-file"), ENOTDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string name;
    // No errno value is -1, so a call that failed without setting err would not pass.
    int err = -1;
    EXPECT_EQ(MakeTemporaryDirectory(c.base, "passon-", &name, &err), "");
    EXPECT_EQ(err, c.err);
    // The name is filled in on failure too, its X's unreplaced: base D/a-file gives
    // D/a-file/passon-XXXXXX.
    EXPECT_EQ(name, c.base + "/passon-XXXXXX");
  }
  // Nothing was made in the test's directory meanwhile.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(TempDirTest, TheSystemsTemporaryDirectoryIsTmpdirOrTmp) {
  struct Case {
    const char* tmpdir;  // nullptr: unset
    const char* expected;
  };
  const Case cases[] = {{"/var/tmp", "/var/tmp"}, {"", "/tmp"}, {nullptr, "/tmp"}};
  const char* old = ::getenv("TMPDIR");
  // Copied because setenv and unsetenv may invalidate what old points to; afterwards old is only
  // compared with null, which tells an unset TMPDIR from an empty one.
  const std::string saved = old != nullptr ? old : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpdir != nullptr ? c.tmpdir : "unset");
    if (c.tmpdir != nullptr) {
      ::setenv("TMPDIR", c.tmpdir, 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    EXPECT_EQ(SystemTemporaryDirectory(), c.expected);
  }
  if (old != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST(TempDirDeathTest, ADirectoryThatCannotBeMadeStopsTheTestNamingItAndTheError) {
  TempDir dir;
  const std::string missing = dir.Path("no-such-directory");
  // The expected text is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(
      {
        ::setenv("TMPDIR", missing.c_str(), 1);
        TempDir unmade;
      },
      "cannot make the temporary directory " + missing +
          "/passon-XXXXXX: No such file or directory \\(errno 2\\)");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace passon::test
