// Any bytes as MAKEWILD.DAT and CONFDESC.DAT: the first two input bytes give
// the length of the MAKEWILD.DAT part, the rest is CONFDESC.DAT. Both go
// into a home directory named by WCHOME, and the program reads them as a
// run does (LoadBoardSetup, OpenConferenceFile, ReadConferenceRecord). The
// outcome must agree with the file layouts, decoded again here: the version
// text and the two limits at 1105/1107 (version 4) or 801/803 (version 3),
// and records of 728 bytes plus one bit per file area holding the name
// (room 25) and the message path (room 65).

#include <cstdint>
#include <string>
#include <string_view>

#include "board/board_setup.h"
#include "board/conference_records.h"
#include "fuzz_support.h"
#include "services/run_failure.h"

namespace {

using passon::fuzzing::Expect;
using passon::fuzzing::Text;
using passon::fuzzing::Word;

constexpr size_t kMakewildRead = 1280;

std::string ExpectedFailure(std::string_view makewild, int16_t& version, int32_t& conferences,
                            int32_t& file_areas) {
  // A short file leaves the rest of the read buffer blank.
  std::string head(makewild.substr(0, kMakewildRead));
  head.resize(kMakewildRead, ' ');
  const std::string text = Text(head, 0, 5);
  if (!text.empty() && text[0] == '4') {
    version = 4;
  } else if (text.find("3.") != std::string::npos) {
    version = 3;
  } else {
    return "Unsupported MAKEWILD version: " + text;
  }
  const int32_t limit = version == 4 ? 32760 : 1000;
  file_areas = static_cast<int32_t>(Word(head, version == 4 ? 1105 : 801));
  conferences = static_cast<int32_t>(Word(head, version == 4 ? 1107 : 803));
  if (file_areas > limit) file_areas = 0;
  if (conferences > limit) conferences = 0;
  if (conferences == 0) return "Unable to determine maximum conference number.";
  if (file_areas == 0) return "Unable to determine maximum file areas number.";
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t makewild_size = std::min<size_t>(rest.size(), data[0] | (data[1] << 8));
  const std::string_view makewild = rest.substr(0, makewild_size);
  const std::string_view confdesc = rest.substr(makewild_size);

  const auto& scratch = passon::fuzzing::Scratch();
  const std::string home = scratch.Path("board");
  passon::fuzzing::WriteFile(home + "/MAKEWILD.DAT", makewild);
  passon::fuzzing::WriteFile(home + "/CONFDESC.DAT", confdesc);

  passon::fuzzing::FuzzPlatform fp(scratch.path());
  passon::RunContext& ctx = fp.context();
  fp.environment.vars["WCHOME"] = home;

  int16_t version = 0;
  int32_t conferences = 0;
  int32_t file_areas = 0;
  const std::string failure = ExpectedFailure(makewild, version, conferences, file_areas);
  try {
    passon::LoadBoardSetup(ctx);
  } catch (const passon::RunFailure& f) {
    Expect(f.entry() == passon::FailureEntry::ErrorTrap && f.error_number() == 0,
           "MAKEWILD.DAT failed other than through the error trap");
    Expect(!failure.empty() && ctx.error_context == failure,
           "MAKEWILD.DAT refused with the wrong message: " + ctx.error_context);
    return 0;
  }
  Expect(failure.empty(), "MAKEWILD.DAT accepted, should fail with: " + failure);
  Expect(ctx.board.board_version == version, "wrong board version");
  Expect(ctx.board.max_conference == conferences, "wrong maximum conference number");
  Expect(ctx.board.max_file_area == file_areas, "wrong maximum file-area number");
  Expect(ctx.board.home_directory == home + "/", "wrong home directory");
  if (version != 4) return 0;

  try {
    passon::OpenConferenceFile(ctx);
  } catch (const passon::RunFailure&) {
    passon::fuzzing::Finding("an existing CONFDESC.DAT cannot be opened");
  }
  const size_t record_size = static_cast<size_t>((file_areas - 1) / 8 + 729);
  Expect(ctx.conference_record_size == static_cast<int32_t>(record_size), "wrong record size");
  // Every record in the file, the one after it, and the last conference.
  const int32_t in_file = static_cast<int32_t>(confdesc.size() / record_size);
  for (int32_t n = 0; n <= conferences; ++n) {
    if (n > in_file + 1 && n != conferences) continue;
    passon::ConferenceRecord record;
    try {
      record = passon::ReadConferenceRecord(ctx, n);
    } catch (const passon::RunFailure&) {
      passon::fuzzing::Finding("reading a CONFDESC.DAT record failed");
    }
    const bool complete = confdesc.size() >= (static_cast<size_t>(n) + 1) * record_size;
    Expect(record.complete == complete, "wrong completeness of a record");
    if (!complete) {
      Expect(record.name.empty() && record.message_path.empty(),
             "an incomplete record gave a name or path");
      continue;
    }
    const std::string_view bytes = confdesc.substr(static_cast<size_t>(n) * record_size, record_size);
    Expect(record.name == Text(bytes, 0, 25), "wrong conference name");
    Expect(record.message_path == Text(bytes, 532, 65), "wrong message path");
  }
  return 0;
}
