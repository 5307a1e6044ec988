#ifndef PASSON_TESTS_SUPPORT_TERMINAL_TYPES_H_
#define PASSON_TESTS_SUPPORT_TERMINAL_TYPES_H_

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace passon::test {

// Two terminal types of the tests' own, compiled into a terminfo directory
// below dir (returned, for TERMINFO): "glass", a glass teletype that cannot
// place the cursor, and "glasscup", the same with cursor addressing.
inline std::string GlassTerminalTypes(const TempDir& dir) {
  dir.Write("types.src",
            "glass|a glass teletype,\n"
            "\tam, cols#80, lines#24, bel=^G, clear=\\E[H\\E[J, cr=\\r, cud1=\\n,\n"
            "\tind=\\n, smcup=\\E[?1049h, rmcup=\\E[?1049l,\n"
            "glasscup|a glass teletype that can place the cursor,\n"
            "\tcup=\\E[%i%p1%d;%p2%dH, use=glass,\n");
  const std::string compile =
      "tic -o '" + dir.Path("terminfo") + "' '" + dir.Path("types.src") + "' 2>&1";
  EXPECT_EQ(std::system(compile.c_str()), 0) << compile;
  return dir.Path("terminfo");
}

}  // namespace passon::test

#endif  // PASSON_TESTS_SUPPORT_TERMINAL_TYPES_H_
