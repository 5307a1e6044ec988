#include "scan/state_file.h"

#include <utility>

#include "core/error_context_scope.h"
#include "core/run_context.h"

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
    if (files.ReadAt(handle, 0, bytes.data(), bytes.size(), &got) == 0 && got == size) {
      text = std::move(bytes);
    }
  }
  files.Close(handle);
  return text;
}

void WriteStateFile(RunContext& ctx, const std::string& name, const std::string& text) {
  ErrorContextScope step(ctx, "Error writing " + name);
  TextFiles::Id file = ctx.text_files.CreateNew(name);
  ctx.text_files.Write(file, text);
  ctx.text_files.Flush(file);
  ctx.text_files.Close(file);
}

}  // namespace passon
