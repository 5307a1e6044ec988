#include "mail/export_reader.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "services/export_format.h"

namespace passon {
namespace {

constexpr size_t kTextPiece = kExportTextPieceSize;
static_assert(kTextPiece == 1024, "the problems below name the piece size");
constexpr int kFirstTextLine = kExportHeaderLines + 1;

// Where the bytes of a line stop: at a CR LF, at a CR or LF on its own, or
// at the end of the file.
enum class LineEnd { CrLf, Stray, FileEnd };

struct LineStop {
  size_t at;  // the first byte after the line's content
  LineEnd end;
};

LineStop StopAt(std::string_view bytes, size_t at) {
  if (at >= bytes.size()) return {bytes.size(), LineEnd::FileEnd};
  if (bytes[at] == '\r') {
    if (at + 1 == bytes.size()) return {at, LineEnd::FileEnd};
    if (bytes[at + 1] == '\n') return {at, LineEnd::CrLf};
  }
  return {at, LineEnd::Stray};
}

// Reads one file from the front; the first thing wrong ends the reading.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  ExportFileContents Read() {
    ExportFileContents contents;
    if (bytes_.empty()) {
      contents.problem = ExportFileProblem{1, 1, "the file is empty"};
      return contents;
    }
    for (;;) {
      const int copy = static_cast<int>(contents.copies.size()) + 1;
      if (at_ < bytes_.size() && bytes_[at_] == kExportFileEnd[0]) {
        if (at_ + 1 < bytes_.size()) {
          contents.problem = ExportFileProblem{copy, 1, "bytes after the end of the file (0x1A)"};
        } else if (copy == 1) {
          contents.problem = ExportFileProblem{copy, 1, "no copy in the file (0x1A only)"};
        }
        break;
      }
      if (at_ == bytes_.size()) {
        contents.problem = ExportFileProblem{copy, 1, "the file ends without its 0x1A byte"};
        break;
      }
      ExportCopy one;
      if (auto problem = ReadCopy(one)) {
        contents.problem = ExportFileProblem{copy, problem->first, std::move(problem->second)};
        break;
      }
      contents.copies.push_back(std::move(one));
    }
    if (contents.problem) contents.copies.clear();
    return contents;
  }

 private:
  using Problem = std::optional<std::pair<int, std::string>>;

  // The copy from at_ on, its line numbers counted in the copy; at_ is
  // then the first byte after its 0xFF line.
  Problem ReadCopy(ExportCopy& copy) {
    copy.first_line = file_line_;
    std::string* const texts[] = {&copy.recipient, &copy.sender, &copy.subject};
    for (int line = 1; line <= 3; ++line) {
      if (auto problem = ReadTextLine(line, *texts[line - 1])) return problem;
    }
    std::string_view content;
    const auto fixed = [&](int line, const char* expected) -> Problem {
      if (auto problem = ReadFixedLine(line, &content)) return problem;
      if (content != expected) return std::pair{line, "not \"" + std::string(expected) + "\""};
      return std::nullopt;
    };
    if (auto problem = fixed(4, kExportLineOne)) return problem;
    if (auto problem = fixed(5, kExportLineZero)) return problem;
    if (auto problem = ReadFixedLine(6, &content)) return problem;
    if (content != kExportNoDate && !IsExportDate(content, kExportDateSeparator)) {
      return std::pair{6, std::string("not a date (MM/DD/YY)")};
    }
    copy.date_text = content;
    if (auto problem = ReadFixedLine(7, &content)) return problem;
    if (!IsExportTime(content)) return std::pair{7, std::string("not a time (HH:MM:SS)")};
    copy.time_text = content;
    if (auto problem = fixed(8, kExportPrivate)) return problem;
    if (auto problem = fixed(9, kExportNo)) return problem;
    if (auto problem = fixed(10, kExportNo)) return problem;
    if (auto problem = fixed(11, kExportText)) return problem;
    if (auto problem = ReadFixedLine(12, &content)) return problem;
    const std::optional<ForwardingStamp> stamp = ReadForwardingLine(content);
    if (!stamp) {
      return std::pair{12, std::string("not the forwarding line ([Message forwarded by PASSON on "
                                       "MM-DD-YY at HH:MM:SS])")};
    }
    copy.forwarded_date = stamp->date;
    copy.forwarded_time = stamp->time;
    if (auto problem = fixed(13, kExportRule)) return problem;
    return ReadText(copy);
  }

  // Lines 1 to 3, which passon keeps free of the bytes that would end the
  // line, the copy or the file.
  Problem ReadTextLine(int line, std::string& text) {
    size_t i = at_;
    for (; i < bytes_.size(); ++i) {
      const auto byte = static_cast<uint8_t>(bytes_[i]);
      if (byte == '\r' || byte == '\n') break;
      if (byte == 0x00) return std::pair{line, std::string("holds a NUL byte")};
      if (byte == 0x1A) return std::pair{line, std::string("holds the byte 0x1A")};
      if (byte == 0xFF) return std::pair{line, std::string("holds the byte 0xFF")};
    }
    const LineStop stop = StopAt(bytes_, i);
    if (auto problem = LineEndProblem(line, stop)) return problem;
    text.assign(bytes_.substr(at_, stop.at - at_));
    at_ = stop.at + 2;
    return std::nullopt;
  }

  // Lines 4 to 13: content is the line without its CR LF.
  Problem ReadFixedLine(int line, std::string_view* content) {
    size_t i = at_;
    while (i < bytes_.size() && bytes_[i] != '\r' && bytes_[i] != '\n') ++i;
    const LineStop stop = StopAt(bytes_, i);
    if (auto problem = LineEndProblem(line, stop)) return problem;
    *content = bytes_.substr(at_, stop.at - at_);
    at_ = stop.at + 2;
    return std::nullopt;
  }

  Problem LineEndProblem(int line, const LineStop& stop) const {
    switch (stop.end) {
      case LineEnd::CrLf:
        return std::nullopt;
      case LineEnd::Stray:
        return std::pair{line, std::string("holds a CR or LF")};
      case LineEnd::FileEnd:
        break;
    }
    if (at_ == bytes_.size()) return std::pair{line, std::string("the file ends before this line")};
    return std::pair{line, std::string("the file ends in this line")};
  }

  // The text lines and the 0xFF line. The text never holds 0xFF, so the
  // first one after line 13 begins the end line, and everything before it
  // must be pieces of exactly 1024 bytes, each with its CR LF, and a last
  // one of at most 1024 (empty only when it is the only one).
  Problem ReadText(ExportCopy& copy) {
    const char* const from = bytes_.data() + at_;
    const size_t rest = bytes_.size() - at_;
    const void* const end_mark = std::memchr(from, kExportCopyEnd[0], rest);
    const bool has_end = end_mark != nullptr;
    const size_t text_end = has_end ? at_ + static_cast<size_t>(
                                                static_cast<const char*>(end_mark) - from)
                                    : bytes_.size();
    // Only this copy's bytes are searched, so a file of many copies is
    // read in one pass.
    const void* const file_end_mark = std::memchr(from, kExportFileEnd[0], text_end - at_);
    const size_t first_file_end =
        file_end_mark != nullptr
            ? at_ + static_cast<size_t>(static_cast<const char*>(file_end_mark) - from)
            : text_end;

    int line = kFirstTextLine;
    if (at_ == text_end) {
      if (!has_end) return std::pair{line, std::string("the text ends without its 0xFF line")};
      return std::pair{line, std::string("no text line before the 0xFF line")};
    }
    copy.text.reserve(text_end - at_);
    for (;;) {
      const size_t left = text_end - at_;
      size_t piece;
      if (left > kTextPiece + 2) {
        if (bytes_[at_ + kTextPiece] != '\r' || bytes_[at_ + kTextPiece + 1] != '\n') {
          // A text may hold CR LF itself, so this only tells which way
          // the line looks wrong to someone reading the file.
          const bool shorter =
              bytes_.substr(at_, kTextPiece + 1).find("\r\n") != std::string_view::npos;
          return std::pair{line, std::string(shorter ? "text line shorter than 1024 bytes "
                                                       "before more text"
                                                     : "text line longer than 1024 bytes")};
        }
        piece = kTextPiece;
      } else {
        if (!has_end) return std::pair{line, std::string("the text ends without its 0xFF line")};
        if (left < 2 || bytes_[text_end - 2] != '\r' || bytes_[text_end - 1] != '\n') {
          return std::pair{line, std::string("the text line does not end with CR LF")};
        }
        piece = left - 2;
        if (piece == 0 && line != kFirstTextLine) {
          return std::pair{line, std::string("an empty text line after a full one")};
        }
      }
      if (first_file_end < at_ + piece) {
        return std::pair{line, std::string("the text holds the byte 0x1A")};
      }
      copy.text.append(bytes_.substr(at_, piece));
      at_ += piece + 2;
      if (at_ == text_end) break;
      ++line;
    }

    ++line;
    const LineStop stop = StopAt(bytes_, text_end + 1);
    if (stop.end == LineEnd::FileEnd) {
      return std::pair{line, std::string("the file ends in this line")};
    }
    if (stop.end != LineEnd::CrLf) {
      return std::pair{line, std::string("not the end line (0xFF)")};
    }
    at_ = text_end + 3;
    file_line_ += line;
    return std::nullopt;
  }

  std::string_view bytes_;
  size_t at_ = 0;
  int file_line_ = 1;
};

}  // namespace

ExportFileContents ReadExportFile(std::string_view bytes) { return Reader(bytes).Read(); }

std::string ProblemText(const ExportFileProblem& problem) {
  return "copy " + std::to_string(problem.copy) + ", line " + std::to_string(problem.line) + ": " +
         problem.what;
}

}  // namespace passon
