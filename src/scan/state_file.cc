/*
 * Reads and writes small state files of the data path by name. Both readers resolve the name, open
 * the host file and compare its size with the caller's limit before allocating a buffer; a failure
 * in these steps or in a read gives nullopt or false, not an error. The writers go through
 * ctx.text_files instead, the whole-text form being one piece handed to the piecewise form.
 */
#include "scan/state_file.h"

#include <algorithm>
#include <utility>

#include "core/error_context_scope.h"
#include "core/run_context.h"
#include "platform/file_system.h"
#include "platform/platform.h"
#include "services/error_numbers.h"
#include "services/host_names.h"
#include "services/text_files.h"

namespace passon {

std::optional<std::string> ReadStateFile(RunContext& ctx, const std::string& name, uint64_t most) {
  std::string host;
  if (ctx.names.ResolveExisting(name, &host) != DosError::None) return std::nullopt;
  FileSystem& files = ctx.platform.file_system;
  int handle = -1;
  if (files.Open(host, OpenMode::Read, &handle) != 0) return std::nullopt;
  std::optional<std::string> text;
  uint64_t size = 0;
  if (files.Size(handle, &size) == 0 && size <= most) {
    std::string bytes(size, '\0');
    size_t got = 0;
    // A short read counts as a failure; otherwise a file that shrank after Size would come back
    // padded with zero bytes.
    if (files.ReadAt(handle, 0, bytes.data(), bytes.size(), &got) == 0 && got == size) {
      text = std::move(bytes);
    }
  }
  files.Close(handle);
  return text;
}

bool ReadStateFileInPieces(RunContext& ctx, const std::string& name, uint64_t most,
                           size_t piece_bytes,
                           const std::function<bool(const StatePieceReader&)>& use) {
  std::string host;
  if (ctx.names.ResolveExisting(name, &host) != DosError::None) return false;
  FileSystem& files = ctx.platform.file_system;
  int handle = -1;
  if (files.Open(host, OpenMode::Read, &handle) != 0) return false;
  uint64_t size = 0;
  bool taken = false;
  if (files.Size(handle, &size) == 0 && size <= most) {
    // With piece_bytes 4, a file of 10 bytes arrives as 4, 4 and 2 bytes, then as empty pieces.
    std::string buffer(static_cast<size_t>(std::min<uint64_t>(size, piece_bytes)), '\0');
    uint64_t at = 0;
    // A file that changes size under the read is not the one measured: the
    // read stops at the size it had.
    const StatePieceReader read = [&](std::string_view& piece) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(size - at, buffer.size()));
      size_t got = 0;
      if (want > 0 && (files.ReadAt(handle, at, buffer.data(), want, &got) != 0 || got != want)) {
        return false;
      }
      at += got;
      // The view points into the shared buffer, so it holds only until the reader's next call.
      piece = std::string_view(buffer.data(), got);
      return true;
    };
    // The reader refers to locals and the open handle, so `use` must not keep it after returning.
    taken = use(read);
  }
  files.Close(handle);
  return taken;
}

void WriteStateFile(RunContext& ctx, const std::string& name, const std::string& text) {
  WriteStateFileInPieces(ctx, name, [&text](const StatePieceWriter& write) { write(text); });
}

void WriteStateFileInPieces(RunContext& ctx, const std::string& name,
                            const std::function<void(const StatePieceWriter&)>& write) {
  ErrorContextScope step(ctx, "Error writing " + name);
  TextFiles::Id file = ctx.text_files.CreateNew(name);
  write([&ctx, file](std::string_view piece) { ctx.text_files.Write(file, piece); });
  // Flush needs the file still open, so it comes before Close.
  ctx.text_files.Flush(file);
  ctx.text_files.Close(file);
}

}  // namespace passon
