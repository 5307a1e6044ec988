// Any bytes as PASSON.CFG, read by ReadConfigurationText on a run context
// built on the test fakes. A RunFailure is a normal end (a CHECKCONF=
// number out of range, an EMAILCONF= number beyond 16 bits, a user list the
// string table cannot hold); anything else must leave a configuration that
// agrees with the file's lines as the line rules split them, written out
// again here: CR LF, a lone LF and a lone CR end a line, NUL is dropped (also
// between CR and LF), a UTF-8 byte-order mark at the start is skipped, 0x1A
// ends the file. The findings of the configuration check on the same bytes
// must say that a run stops on a number exactly when the run did.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_setup.h"
#include "config/configuration.h"
#include "fuzz_support.h"
#include "run/configuration_check.h"
#include "run/memory_setup.h"
#include "services/run_failure.h"
#include "services/string_table.h"

namespace {

using passon::fuzzing::Expect;

std::vector<std::string> SplitLines(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::vector<std::string> lines;
  std::string line;
  bool after_cr = false;
  for (char c : bytes) {
    if (c == '\x1A') break;
    if (c == '\0') continue;
    const bool lf_of_cr = after_cr && c == '\n';
    after_cr = false;
    if (lf_of_cr) continue;
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      after_cr = c == '\r';
      continue;
    }
    line += c;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool IsUserLine(const std::string& line) {
  static constexpr std::string_view kKey = "USER=";
  if (line.size() < kKey.size()) return false;
  for (size_t i = 0; i < kKey.size(); ++i) {
    char c = line[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kKey[i]) return false;
  }
  return true;
}

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the board's maximum conference number.
  const int32_t max_conference = 1 + (data[0] | (data[1] << 8)) % 32760;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  passon::fuzzing::FuzzPlatform fp(passon::fuzzing::Scratch().path());
  passon::RunContext& ctx = fp.context();
  ctx.user_capacity = 1000;
  ctx.board.max_conference = max_conference;
  passon::MemorySetup(ctx);

  bool failed = false;
  int failed_with = -1;  // a run-time error number, or -1
  try {
    passon::ReadConfigurationText(ctx, bytes);
  } catch (const passon::RunFailure& failure) {
    failed = true;
    if (failure.entry() == passon::FailureEntry::ErrorReport) {
      Expect(ctx.ecode == passon::kTableECodeBadElement || ctx.ecode == passon::kTableECodeNoRoom,
             "a user store failed with an unexpected ECode");
      Expect((ctx.ecode == passon::kTableECodeBadElement) == (ctx.element_number == 1002),
             "ECode 8 for another element than the 1002nd");
    } else {
      failed_with = failure.error_number();
      Expect(failure.entry() == passon::FailureEntry::ErrorTrap &&
                 (failure.error_number() == passon::kRunTimeIndexOutOfRange ||
                  failure.error_number() == 6),
             "the configuration failed in an unexpected way");
      Expect(ctx.error_context == "ERROR reading PASSON.CFG", "a failure without its context");
    }
  }

  const std::vector<passon::ConfigurationFinding> findings =
      passon::CheckConfigurationText(bytes, max_conference);
  // Values from the file stand inside the texts; only the end of a text is
  // the check's own.
  const auto says_stop = [&](int error_number) {
    const std::string end = "a run stops on it with run-time error " +
                            std::to_string(error_number) + ".";
    for (const passon::ConfigurationFinding& f : findings) {
      if (f.text.ends_with(end)) return true;
    }
    return false;
  };
  if (!failed) {
    Expect(!says_stop(passon::kRunTimeIndexOutOfRange) && !says_stop(6),
           "the check says a run stops where it did not");
  } else if (failed_with == passon::kRunTimeIndexOutOfRange || failed_with == 6) {
    Expect(says_stop(failed_with), "the check does not say why a run stops");
  }

  const passon::RunConfig& config = ctx.config;
  if (config.has_check_list) {
    Expect(config.check_list.size() == static_cast<size_t>(max_conference) + 1,
           "the check list does not cover every conference");
    for (passon::Selection entry : config.check_list) {
      Expect(entry == passon::Selection::Selected || entry == passon::Selection::NotSelected,
             "a check list entry neither selected nor not");
    }
  }
  if (!config.data_path.empty()) {
    const char last = config.data_path.back();
    Expect(last == '\\' || last == '/', "a data path without its closing separator");
  }
  if (failed) return 0;

  std::vector<std::string> users;
  for (const std::string& line : SplitLines(bytes)) {
    if (IsUserLine(line)) users.push_back(Trimmed(std::string_view(line).substr(5)));
  }
  Expect(config.last_user_index + 1 == static_cast<int32_t>(users.size()),
         "USER= lines lost or invented");
  size_t longest = 0;
  for (const std::string& u : users) longest = std::max(longest, u.size());
  Expect(config.longest_user_length == static_cast<int32_t>(longest), "wrong longest user length");
  for (size_t i = 0; i < users.size(); ++i) {
    std::string buffer(longest, ' ');
    int16_t length = 0;
    int16_t ecode = 0;
    ctx.string_table.GetElement(length, ctx.table_slot, static_cast<int16_t>(i), buffer, ecode);
    Expect(ecode == 0, "a stored user cannot be fetched");
    Expect(buffer.substr(0, static_cast<size_t>(length)) == users[i], "a user entry changed");
  }
  return 0;
}
