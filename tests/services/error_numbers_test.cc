/*
 * Pins how host errno values become DOS error numbers and run-time error numbers, and how a DOS
 * error alone becomes a run-time number. The two routes to a run-time number can differ, because
 * several errno values share one DOS number.
 */
#include "services/error_numbers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

namespace passon {
namespace {

TEST(ErrorNumbersTest, ErrnoOntoDosAndRunTimeNumbers) {
  struct Case {
    int err;
    bool path_missing;
    int dos;
    int run_time;
  };
  const Case cases[] = {
      {ENOENT, false, 2, 53},  {ENOENT, true, 3, 76},  {ENOTDIR, false, 3, 76},
      {ENAMETOOLONG, false, 3, 76}, {EMFILE, false, 4, 67}, {ENFILE, false, 4, 67},
      {EACCES, false, 5, 70},  {EPERM, false, 5, 70},  {EROFS, false, 5, 70},
      {EISDIR, false, 5, 70},  {EBADF, false, 6, 57},  {ENOSPC, false, 31, 61},
      {EDQUOT, false, 31, 61}, {EIO, false, 31, 57},   {EXDEV, false, 31, 74},
      {EINVAL, false, 31, 57},
  };
  // DOS 31 stands for ENOSPC, EIO and EXDEV alike, yet their run-time numbers are 61, 57 and 74.
  // The run-time number must therefore come from errno itself, not from the DOS number.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "errno " << c.err << " path_missing "
                                    << c.path_missing);
    EXPECT_EQ(DosErrorNumber(DosErrorFromErrno(c.err, c.path_missing)), c.dos);
    EXPECT_EQ(RunTimeErrorFromErrno(c.err, c.path_missing), c.run_time);
  }
}

TEST(ErrorNumbersTest, DosErrorOntoRunTimeNumbers) {
  struct Case {
    int dos;
    int run_time;
  };
  const Case cases[] = {{2, 53}, {3, 76}, {4, 67}, {5, 70}, {15, 68}, {31, 57}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "DOS error " << c.dos);
    EXPECT_EQ(RunTimeErrorFromDosError(static_cast<DosError>(c.dos)), c.run_time);
  }
}

}  // namespace
}  // namespace passon
