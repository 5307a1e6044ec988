#include "scan/outage_note.h"

#include <string>

#include <gtest/gtest.h>

#include "config/configuration.h"
#include "core/run_context.h"
#include "services/run_failure.h"
#include "support/fakes.h"

namespace passon::test {
namespace {

TEST(OutageNoteTest, OnlyALineOfThatFormNamesAnOutage) {
  struct Case {
    const char* text;
    bool outage;
  };
  const Case cases[] = {
      {"since 100 reported 200\r\n", true},
      {"since 100 reported 100\r\n", true},
      {"since 200 reported 100\r\n", false},  // reported before it began
      {"since 100 reported 200", false},
      {"since 100 reported 200\n", false},
      {"since -1 reported 200\r\n", false},
      {"since 100 reported \r\n", false},
      {"since 100\r\n", false},
      {"since 1000000000000000000000 reported 1\r\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseOutage(c.text).has_value(), c.outage) << c.text;
  }
  EXPECT_EQ(ParseOutage(OutageText(Outage{763765509, 763851909})),
            (Outage{763765509, 763851909}));
}

struct OutageFixture {
  TestPlatform t;
  RunContext& ctx = t.context();
  OutageFixture() {
    t.dir.MakeDir("data");
    ctx.config.data_path = t.dir.Path("data/");
  }
  std::string Note() const { return t.dir.Read("data/PASSON.TFL"); }
};

// The rule on the fake clock: reported when it begins, then once 24 hours
// have passed since the last report; a run that is not quiet reports and
// notes it every time; the start stays the first failing run's.
TEST(OutageNoteTest, AQuietRunReportsWhenTheOutageBeginsAndThenOnceADay) {
  OutageFixture f;
  const int64_t start = f.t.clock.unix_seconds;
  struct Step {
    int64_t after;  // seconds since the first failure
    OutageReporting reporting;
    bool reported;
    int64_t last_report;  // after the step, seconds since the first failure
  };
  const Step steps[] = {
      {0, OutageReporting::Daily, true, 0},
      {900, OutageReporting::Daily, false, 0},
      {kOutageReportSeconds - 1, OutageReporting::Daily, false, 0},
      {kOutageReportSeconds, OutageReporting::Daily, true, kOutageReportSeconds},
      {kOutageReportSeconds + 900, OutageReporting::EveryRun, true, kOutageReportSeconds + 900},
      {kOutageReportSeconds + 1800, OutageReporting::Daily, false, kOutageReportSeconds + 900},
      // A clock set back before the last report.
      {600, OutageReporting::Daily, true, 600},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.after);
    f.t.clock.unix_seconds = start + s.after;
    EXPECT_EQ(NoteOutage(f.ctx, s.reporting), s.reported);
    const std::optional<Outage> noted = ParseOutage(f.Note());
    ASSERT_TRUE(noted.has_value()) << f.Note();
    EXPECT_EQ(noted->since, start);
    EXPECT_EQ(noted->reported, start + s.last_report);
  }
  EXPECT_FALSE(f.t.dir.Exists("data/PASSON.TFT"));
  const std::optional<Outage> ended = EndOutage(f.ctx);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->since, start);
  EXPECT_FALSE(f.t.dir.Exists("data/PASSON.TFL"));
  EXPECT_FALSE(EndOutage(f.ctx).has_value());
}

TEST(OutageNoteTest, ANoteNotAsWrittenBeginsTheOutageAnewAndStillEndsOne) {
  OutageFixture f;
  f.t.dir.Write("data/PASSON.TFL", "garbage");
  EXPECT_TRUE(NoteOutage(f.ctx, OutageReporting::Daily));
  EXPECT_EQ(f.Note(), OutageText(Outage{f.t.clock.unix_seconds, f.t.clock.unix_seconds}));
  f.t.dir.Write("data/PASSON.TFL", "garbage");
  const std::optional<Outage> ended = EndOutage(f.ctx);
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->since, 0);
}

// Written whole under the temporary name and renamed into place: a failed
// rename leaves the old note byte for byte, and raises naming the note.
TEST(OutageNoteTest, AFailedRenameLeavesTheOldNoteAndRaises) {
  OutageFixture f;
  const std::string old = OutageText(Outage{100, 100});
  f.t.dir.Write("data/PASSON.TFL", old);
  f.t.files.FailNext(FaultyFileSystem::Op::Rename, ENOSPC);
  EXPECT_THROW(NoteOutage(f.ctx, OutageReporting::Daily), RunFailure);
  EXPECT_EQ(f.ctx.error_context, "Error writing " + f.t.dir.Path("data/PASSON.TFL"));
  EXPECT_EQ(f.Note(), old);
}

}  // namespace
}  // namespace passon::test
