#ifndef PASSON_SCAN_STATE_FILE_H_
#define PASSON_SCAN_STATE_FILE_H_

#include <cstdint>
#include <optional>
#include <string>

namespace passon {

struct RunContext;

// A small file of the data path whole, or nothing when it is not there, is
// larger than `most` bytes or cannot be read: for files that are only ever
// a shortcut or a note (the positions, the holder), whose loss costs time
// and nothing else.
std::optional<std::string> ReadStateFile(RunContext& ctx, const std::string& name, uint64_t most);

// Creates the file anew (never through a link planted there), writes the
// text and puts it on disk before returning; a failure raises the TextFiles
// error with the context "Error writing " + name.
void WriteStateFile(RunContext& ctx, const std::string& name, const std::string& text);

}  // namespace passon

#endif  // PASSON_SCAN_STATE_FILE_H_
