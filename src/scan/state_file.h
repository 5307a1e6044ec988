#ifndef PASSON_SCAN_STATE_FILE_H_
#define PASSON_SCAN_STATE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace passon {

struct RunContext;

// A small file of the data path whole, or nothing when it is not there, is
// larger than `most` bytes or cannot be read: for files that are only ever
// a shortcut or a note (the positions, the holder), whose loss costs time
// and nothing else.
std::optional<std::string> ReadStateFile(RunContext& ctx, const std::string& name, uint64_t most);

// The same file read a piece at a time, for one too large to hold whole:
// `use` is given the reader of its pieces (each at most `piece_bytes`; an
// empty one at the end, false when a read fails) and its answer is
// returned. False, without a call, when the file is not there, is larger
// than `most` or cannot be opened.
using StatePieceReader = std::function<bool(std::string_view& piece)>;
bool ReadStateFileInPieces(RunContext& ctx, const std::string& name, uint64_t most,
                           size_t piece_bytes,
                           const std::function<bool(const StatePieceReader&)>& use);

// Creates the file anew (never through a link planted there), writes the
// text and puts it on disk before returning; a failure raises the TextFiles
// error with the context "Error writing " + name.
void WriteStateFile(RunContext& ctx, const std::string& name, const std::string& text);
// The same with the text written a piece at a time by `write`, which hands
// each piece to the function it is given.
using StatePieceWriter = std::function<void(std::string_view piece)>;
void WriteStateFileInPieces(RunContext& ctx, const std::string& name,
                            const std::function<void(const StatePieceWriter&)>& write);

}  // namespace passon

#endif  // PASSON_SCAN_STATE_FILE_H_
