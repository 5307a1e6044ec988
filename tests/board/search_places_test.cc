/*
 * Checks what the user is told when the board's MAKEWILD.DAT cannot be found. Each case builds the
 * same small directory tree, sets its own environment variables and runs LoadBoardSetup, which has
 * to fail through the error trap. The message, the list of places tried and the code left in the
 * context are then compared.
 */
#include "board/search_places.h"

#include <gtest/gtest.h>

#include <string>

#include "board/board_setup.h"
#include "core/run_context.h"
#include "services/run_failure.h"
#include "support/expect_failure.h"
#include "support/fakes.h"

namespace passon {
namespace {

using test::ExpectFailure;
using test::TestPlatform;

// A MAKEWILD.DAT found nowhere: row 20 keeps the system's message and the
// search's ECode, the detail lists each place tried, in order, with why.
TEST(SearchPlacesTest, AMissingMakewildListsThePlacesTried) {
  struct Case {
    const char* label;
    const char* wchome;  // nullptr: unset; "@" stands for the temp dir
    const char* drive_c;  // PASSON_DRIVE_C, nullptr: unset
    const char* drive_c_small;  // PASSON_DRIVE_c, nullptr: unset
    const char* path;  // nullptr: unset
    const char* detail;
  };
  // The drive letter is taken as a capital when its variable is looked up, so "c:\\wc" needs
  // PASSON_DRIVE_C too; PASSON_DRIVE_c maps nothing and only adds a hint to the detail.
  const Case cases[] = {
      {"WCHOME names no directory", "/nonexistent/wc", nullptr, nullptr, "@/bin:@/sbin",
       "Tried: WCHOME=/nonexistent/wc (no such directory); current directory @ (no "
       "MAKEWILD.DAT); PATH: @/bin @/sbin (no MAKEWILD.DAT)"},
      {"WCHOME with a ~ the shell never expanded", "~/wc", nullptr, nullptr, "@/bin",
       "Tried: WCHOME=~/wc (no such directory; a ~ is not expanded); current directory @ (no "
       "MAKEWILD.DAT); PATH: @/bin (no MAKEWILD.DAT)"},
      {"WCHOME on a drive without a mapping", "C:\\WC", nullptr, nullptr, "@/bin",
       "Tried: WCHOME=C:\\WC (drive C: has no PASSON_DRIVE_C); current directory @ (no "
       "MAKEWILD.DAT); PATH: @/bin (no MAKEWILD.DAT)"},
      {"the drive variable spelt with a small letter", "c:\\wc", nullptr, "@/c", "@/bin",
       "Tried: WCHOME=c:\\wc (drive C: has no PASSON_DRIVE_C; PASSON_DRIVE_c is set; the "
       "variable is PASSON_DRIVE_C); current directory @ (no MAKEWILD.DAT); PATH: @/bin (no "
       "MAKEWILD.DAT)"},
      {"WCHOME on a mapped drive without the file", "C:\\WC", "@/c", nullptr, "@/bin",
       "Tried: WCHOME=C:\\WC (no MAKEWILD.DAT); current directory @ (no MAKEWILD.DAT); "
       "PATH: @/bin (no MAKEWILD.DAT)"},
      {"WCHOME unset, PATH unset", nullptr, nullptr, nullptr, nullptr,
       "Tried: WCHOME not set; current directory @ (no MAKEWILD.DAT); PATH not set"},
      {"a PATH element that is no directory", "", nullptr, nullptr, "@/bin:@/gone:@/sbin",
       "Tried: WCHOME not set; current directory @ (no MAKEWILD.DAT); PATH: @/bin @/gone (no "
       "such directory) @/sbin (no MAKEWILD.DAT in the others)"},
      {"a directory of that name along PATH", nullptr, nullptr, nullptr, "@/odd",
       "Tried: WCHOME not set; current directory @ (no MAKEWILD.DAT); PATH: @/odd (not an "
       "ordinary file)"},
      {"PATH starting with an empty element", nullptr, nullptr, nullptr, ":@/bbs",
       "Tried: WCHOME not set; current directory @ (no MAKEWILD.DAT); PATH: its first element "
       "is empty, which ends the search (not searched: @/bbs)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestPlatform p;
    // Applied to the settings and to the expected detail alike, because the directory's path is
    // known only at run time.
    auto expand = [&p](const char* text) {
      std::string out;
      for (const char* s = text; *s; ++s) out += *s == '@' ? p.dir.path() : std::string(1, *s);
      return out;
    };
    p.dir.MakeDir("bin");
    p.dir.MakeDir("sbin");
    // With PASSON_DRIVE_C=@/c this makes C:\WC an existing directory, so that case reports a
    // missing file and not a missing directory.
    p.dir.MakeDir("c/WC");
    // A directory bearing the file's name: the search meets an entry there but must not take it
    // for the file.
    p.dir.MakeDir("odd/MAKEWILD.DAT");
    // The one ordinary file of that name. It lies behind the empty PATH element, so a search that
    // went on past that element would find it and the expected failure would not come.
    p.dir.Write("bbs/MAKEWILD.DAT", "4.10");
    // nullptr leaves the variable unset while "" sets it to an empty text; the detail says "WCHOME
    // not set" for both.
    if (c.wchome != nullptr) p.environment.vars["WCHOME"] = expand(c.wchome);
    if (c.drive_c != nullptr) p.environment.vars["PASSON_DRIVE_C"] = expand(c.drive_c);
    if (c.drive_c_small != nullptr) p.environment.vars["PASSON_DRIVE_c"] = expand(c.drive_c_small);
    if (c.path != nullptr) p.environment.vars["PATH"] = expand(c.path);
    RunContext& ctx = p.context();
    ExpectFailure([&] { LoadBoardSetup(ctx); }, FailureEntry::ErrorTrap, 0);
    EXPECT_EQ(ctx.error_context, "Unable to locate MAKEWILD.DAT in the DOS path.");
    EXPECT_EQ(ctx.error_detail, expand(c.detail));
    // The search's code is kept here, apart from the failure's own error number, which is 0.
    EXPECT_EQ(ctx.ecode, 258);
  }
}

}  // namespace
}  // namespace passon
