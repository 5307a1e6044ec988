// Micro-benchmarks of the costs a scan pays for every message or every
// conference: the header walk through TransferBlock, InspectMessage,
// MatchRecipient over 1,000 users and the pointer-file lookup. They run on
// the test fakes, in a temporary directory, like the unit tests. And the
// SHA-256 of a 5 MB export file, with each block compression.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "board_fixture.h"
#include "core/run_context.h"
#include "scan/message_header.h"
#include "scan/pointer_file.h"
#include "scan/recipient_match.h"
#include "services/file_services.h"
#include "services/sha256.h"
#include "support/fakes.h"
#include "support/user_entries.h"

namespace passon {
namespace {

namespace fx = passon::fixture;
using test::StoreUserEntries;
using test::TestPlatform;

constexpr int kUsers = 1000;
constexpr int kWalkMessages = 5000;
constexpr int kConferences = 32760;

std::string UserName(int i) { return "BENCH USER " + std::to_string(i + 1); }

fx::Message Mail(uint16_t number, std::string to, size_t text_length) {
  return fx::Message{.number = number,
                     .from = "CALLER 17",
                     .to = std::move(to),
                     .subject = "Re: the weekend",
                     .date = fx::DayCount(1994, 3, 15),
                     .time = fx::SecondsOfDay(21, 5, 9),
                     .text = std::string(text_length, 'x')};
}

// A run context with 1,000 UserEntries in the string table, as the
// configuration reader stores them.
struct Run {
  TestPlatform tp;
  RunContext& ctx = tp.context();
  Run() {
    std::vector<std::string> entries;
    for (int i = 0; i < kUsers; ++i) {
      entries.push_back(UserName(i) + " PASSON=user" + std::to_string(i + 1) + "@example.org");
    }
    StoreUserEntries(ctx, entries, kUsers);
  }
  void LoadHeader(const fx::Message& message) {
    const fx::Bytes header = fx::EncodeHeader(message);
    ctx.record_buffer.assign(header.begin(), header.end());
  }
};

// The walk of one message file as the scan does it on a run with nothing
// new: each header read through TransferBlock, inspected, stepped over.
void BM_HeaderWalk(benchmark::State& state) {
  Run run;
  RunContext& ctx = run.ctx;
  fx::Bytes file;
  for (int n = 1; n <= kWalkMessages; ++n) {
    const fx::Bytes one = fx::EncodeMessage(Mail(static_cast<uint16_t>(n), "CALLER 3", 100 + (n * 389) % 3901));
    file.insert(file.end(), one.begin(), one.end());
  }
  run.tp.dir.Write("MSG1.DAT", std::string(file.begin(), file.end()));
  int64_t headers = 0;
  for (auto _ : state) {
    ctx.file_services.OpenOrCloseFile(2, "MSG1.DAT", 0x42, 0, ctx.message_file_handle, ctx.ecode);
    int64_t size = 0;
    ctx.file_services.GetFileSize(ctx.message_file_handle, size, ctx.ecode);
    ConferenceValues conference{.current_conference = 1, .stored_value = kWalkMessages};
    uint64_t position = 0;
    for (;;) {
      ctx.record_buffer.resize(kHeaderSize);
      uint16_t count = kHeaderSize;
      ctx.file_services.TransferBlock(ctx.message_file_handle, 0, position, ctx.record_buffer, count, ctx.ecode);
      if (count < kHeaderSize) break;
      InspectMessage(ctx, conference);
      position += kHeaderSize + static_cast<uint32_t>(ctx.message.text_length);
      ++headers;
    }
    ctx.file_services.OpenOrCloseFile(0, "", 0, 0, ctx.message_file_handle, ctx.ecode);
    benchmark::DoNotOptimize(conference.highest_number);
  }
  state.SetItemsProcessed(headers);
  state.SetBytesProcessed(static_cast<int64_t>(file.size()) * state.iterations());
}
BENCHMARK(BM_HeaderWalk);

// One inspection: an old message (what almost every header is), a new
// message for somebody not configured, a new one for the last of 1,000
// users (forwarded: texts, date and time).
void BM_InspectMessage(benchmark::State& state) {
  Run run;
  RunContext& ctx = run.ctx;
  const auto kind = state.range(0);
  const std::string to = kind == 2 ? UserName(kUsers - 1) : "CALLER 3";
  run.LoadHeader(Mail(120, to, 2000));
  ConferenceValues conference{.current_conference = 1, .stored_value = kind == 0 ? 500 : 100};
  for (auto _ : state) {
    InspectMessage(ctx, conference);
    benchmark::DoNotOptimize(ctx.message.forward);
  }
  state.SetLabel(kind == 0 ? "old" : kind == 1 ? "new, for nobody configured" : "new, forwarded");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InspectMessage)->Arg(0)->Arg(1)->Arg(2);

// MatchRecipient over 1,000 UserEntries: the first user, the last one, and
// a name that none of them has.
void BM_MatchRecipient(benchmark::State& state) {
  Run run;
  RunContext& ctx = run.ctx;
  const auto kind = state.range(0);
  const std::string recipient = kind == 0 ? UserName(0) : kind == 1 ? UserName(kUsers - 1) : "CALLER 3";
  for (auto _ : state) {
    ctx.message.recipient = recipient;
    benchmark::DoNotOptimize(MatchRecipient(ctx, ctx.message.recipient));
  }
  state.SetLabel(kind == 0 ? "first user" : kind == 1 ? "last of 1,000" : "nobody");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatchRecipient)->Arg(0)->Arg(1)->Arg(2);

std::string PointerFileOf(int conferences) {
  std::string text;
  for (int n = 1; n <= conferences; ++n) text += fx::PointerLine(n, (n * 37) % 65536);
  return text;
}

// Reading a PASSON.MPF of 32,760 lines, as every run does once.
void BM_PointerFileParse(benchmark::State& state) {
  const std::string text = PointerFileOf(kConferences);
  for (auto _ : state) {
    Marks marks;
    benchmark::DoNotOptimize(marks.Parse(text));
  }
  state.SetItemsProcessed(state.iterations() * kConferences);
}
BENCHMARK(BM_PointerFileParse);

// The stored value of every one of 32,760 conferences, in scan order.
void BM_PointerFileLookup(benchmark::State& state) {
  Marks marks;
  marks.Parse(PointerFileOf(kConferences));
  for (auto _ : state) {
    int64_t sum = 0;
    for (int n = 0; n <= kConferences; ++n) sum += marks.StoredValue(n);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * (kConferences + 1));
}
BENCHMARK(BM_PointerFileLookup);

// The integrity line's digest over a 5 MB PASSON.POS, in the 64 KiB pieces
// it is read in: the portable compression, then the SHA instructions.
void BM_Sha256(benchmark::State& state) {
  constexpr size_t kFileSize = 5 * 1024 * 1024;
  constexpr size_t kPieceSize = 64 * 1024;
  const auto implementation = static_cast<detail::Sha256Implementation>(state.range(0));
  std::string file(kFileSize, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>((i * 2654435761u) >> 13);
  std::vector<std::string_view> pieces;
  for (size_t at = 0; at < file.size(); at += kPieceSize) {
    pieces.push_back(std::string_view(file).substr(at, kPieceSize));
  }
  const bool accelerated = implementation == detail::Sha256Implementation::Accelerated;
  if (!detail::Sha256With(implementation, pieces)) {
    state.SkipWithError("this processor has no SHA instructions");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(detail::Sha256With(implementation, pieces));
  state.SetLabel(accelerated ? "SHA instructions" : "portable");
  state.SetBytesProcessed(static_cast<int64_t>(file.size()) * state.iterations());
}
BENCHMARK(BM_Sha256)
    ->Arg(static_cast<int>(detail::Sha256Implementation::Portable))
    ->Arg(static_cast<int>(detail::Sha256Implementation::Accelerated));

}  // namespace
}  // namespace passon

BENCHMARK_MAIN();
