#include "run/configuration_check.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "config/configuration_findings.h"
#include "mail/hold_folder.h"
#include "scan/recipient_match.h"
#include "services/dos_text.h"
#include "services/mail_address.h"

namespace passon {
namespace {

constexpr char kEndOfFile = 0x1A;
constexpr size_t kLongestShownValue = 60;  // as QuotedValue cuts
// A CHECKCONF= line can hold any number of items; past this many findings
// for one line the rest are only counted.
constexpr int kMostItemFindings = 20;

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

std::string Quoted(std::string_view text) { return QuotedValue(text); }

// A number as a run holds it after rounding.
std::string NumberShown(double value) {
  if (std::isinf(value)) return value < 0 ? "minus infinity" : "infinity";
  if (std::fabs(value) < 1e15) return std::to_string(static_cast<int64_t>(value));
  std::string text = std::to_string(value);
  return text.substr(0, text.find('.'));
}

std::string_view WithoutLeadingBlanksOrTabs(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && IsBlankOrTab(text[first])) ++first;
  return text.substr(first);
}

// Whether blanks or tabs inside the number make a run read another number
// than the one written before the first of them ("1 2" reads as 12).
bool HasBlanksInsideNumber(std::string_view text) {
  const std::string_view number = WithoutLeadingBlanksOrTabs(text);
  size_t gap = 0;
  while (gap < number.size() && !IsBlankOrTab(number[gap])) ++gap;
  if (gap == number.size()) return false;
  return RoundHalfToEven(ConvertNumber(number)) !=
         RoundHalfToEven(ConvertNumber(number.substr(0, gap)));
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

// The last line of a key that only counts once, so that the line it
// replaces can be named.
struct LastLine {
  int line = 0;
  std::string text;
};

class ConfigurationChecker {
 public:
  explicit ConfigurationChecker(int32_t max_conference) : max_conference_(max_conference) {}

  void Line(int number, std::string_view line) {
    line_ = number;
    if (StartsWithAnyCase(line, kUserKey)) {
      CheckUser(line);
    } else if (StartsWithAnyCase(line, kCheckKey)) {
      CheckCheckList(line);
    } else if (StartsWithAnyCase(line, kEmailKey)) {
      CheckOutputConference(line);
    } else if (line.starts_with(kLogFileKey)) {
      CheckLogFile(line);
    } else if (const auto ignored = FindIgnoredKeyLine(line)) {
      // The same words as the error screen of a run that misses the key.
      Add(ignored->text + ".");
    } else if (line.starts_with(kDataPathKey)) {
      Replace(data_path_line_, kDataPathKey, line);
    }
  }

  // What only the whole file tells: the e-mail conference among the
  // conferences scanned, and bytes after the end-of-file mark.
  void Finish(std::string_view bytes) {
    if (check_line_.line > 0 && output_line_.line > 0 && output_valid_ &&
        std::find(selected_.begin(), selected_.end(), output_conference_) != selected_.end()) {
      findings_.push_back(
          {check_line_.line, "CHECKCONF= selects " + NumberShown(output_conference_) +
                                 ", the EMAILCONF= conference: a run reads its own copies "
                                 "back there and passes them over."});
    }
    // Only the LOGFILE= line that counts decides whether a run has a log.
    if (log_file_blank_) {
      findings_.push_back({log_file_line_.line,
                           Quoted(log_file_line_.text) +
                               " switches the run log on with no file name: a run stops "
                               "when it opens the log."});
    }
    CheckAfterEndOfFile(bytes);
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const ConfigurationFinding& a, const ConfigurationFinding& b) {
                       return a.line < b.line;
                     });
  }

  std::vector<ConfigurationFinding> TakeFindings() { return std::move(findings_); }

 private:
  void Add(std::string text) { findings_.push_back({line_, std::move(text)}); }

  // A key that counts once: the line before this one is replaced.
  void Replace(LastLine& last, std::string_view key, std::string_view line) {
    if (last.line > 0) {
      findings_.push_back({last.line, Quoted(last.text) + " is replaced by the " +
                                          std::string(key) + " on line " +
                                          std::to_string(line_) +
                                          ": only the last one counts."});
    }
    last.line = line_;
    last.text = std::string(line.substr(0, kLongestShownValue + 1));
  }

  void CheckUser(std::string_view line) {
    const std::string_view value = TrimBlanks(line.substr(kUserKey.size()));
    if (value.empty()) {
      Add(Quoted(line) + " names no user; the entry never matches.");
      return;
    }
    const UserEntryParts parts = SplitUserEntry(value);
    const std::string entry = "USER= entry " + Quoted(value);
    if (parts.name.empty()) {
      Add(entry + " has no user name before " + kAddressKey + "; it never matches.");
      return;
    }
    if (!parts.has_address) {
      const bool has_key = UpperAscii(value).find(kAddressKey) != std::string::npos;
      Add(entry +
          (has_key ? " has fewer than two characters after " + std::string(kAddressKey)
                   : " has no " + std::string(kAddressKey)) +
          ", so no address; copies of its mail keep the local name as addressee, and "
          "passon-sendmail does not mail them (\"not mailed\").");
    } else if (parts.address.find('@') == std::string::npos) {
      // passon-sendmail sees only the copy's recipient: without an "@" it
      // cannot tell it from a board user's name, and mails nothing.
      Add(entry + " has " + Quoted(parts.address) + " after " + kAddressKey +
          ", which has no \"@\": passon-sendmail takes it for a board user's name and does "
          "not mail its copies (\"not mailed\").");
    } else if (!IsMailAddress(parts.address)) {
      // A run forwards the copy all the same; only the importer learns that
      // the address is none. passon-sendmail keeps such copies unsent.
      Add(entry + " has " + Quoted(parts.address) + " after " + kAddressKey +
          ", which is not one mail address: passon-sendmail holds its copies in " +
          kHoldFolderName + " instead of mailing them.");
    }
    CheckUserName(parts.name);
    const auto [first, inserted] = first_user_line_.try_emplace(parts.name, line_);
    if (!inserted) {
      Add("USER= name " + Quoted(parts.name) + " is already on line " +
          std::to_string(first->second) + "; only the first entry counts.");
    }
  }

  // The board keeps names in capitals with single blanks, and a run
  // compares them byte for byte.
  void CheckUserName(std::string_view name) {
    std::vector<std::string> faults;
    if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
      faults.push_back("small letters");
    }
    if (name.find("  ") != std::string_view::npos) faults.push_back("doubled blanks");
    // The split takes off blanks only, so a tab can be left at either end.
    if (name.front() == '\t' || name.back() == '\t') {
      faults.push_back("a tab at its start or end");
    } else if (name.find('\t') != std::string_view::npos) {
      faults.push_back("a tab");
    }
    if (faults.empty()) return;
    Add("USER= name " + Quoted(name) + " has " + Listed(faults) +
        ", so it never matches: the board writes names in capitals with single blanks.");
  }

  void CheckCheckList(std::string_view line) {
    const std::string_view value = line.substr(kCheckKey.size());
    Replace(check_line_, kCheckKey, line);
    selected_.clear();
    bool any_item = false;
    int item_findings = 0;
    int more = 0;
    bool stop_said = false;
    const auto add_item_finding = [&](std::string text) {
      if (item_findings < kMostItemFindings) {
        Add(std::move(text));
        ++item_findings;
      } else {
        ++more;
      }
    };
    ForEachCheckItem(value, [&](std::string_view item) {
      any_item = true;
      const std::string shown = "CHECKCONF= item " + Quoted(TrimBlanks(item));
      const double number = RoundHalfToEven(ConvertNumber(item));
      if (!HasLeadingNumber(item)) {
        add_item_finding(shown + " holds no number; a run reads it as conference 0.");
      } else if (HasBlanksInsideNumber(item)) {
        add_item_finding(shown + " is read as " + NumberShown(number) +
                         ": blanks inside a number are skipped.");
      }
      if (number >= 0 && number <= max_conference_) {
        selected_.push_back(number);
        return;
      }
      std::string outside = CheckItemOutsideText(item, max_conference_) +
                            "; a run stops on it with run-time error 9.";
      // Where a run stops is always said, however many findings came before.
      if (stop_said) {
        add_item_finding(std::move(outside));
      } else {
        Add(std::move(outside));
        stop_said = true;
      }
    });
    if (more > 0) {
      Add("This CHECKCONF= line has " + std::to_string(more) + " more such item" +
          (more == 1 ? "." : "s."));
    }
    if (!any_item) {
      Add("CHECKCONF= value " + Quoted(value) + " selects no conference, so a run looks at "
          "none.");
    }
  }

  void CheckOutputConference(std::string_view line) {
    const std::string_view value = line.substr(kEmailKey.size());
    Replace(output_line_, kEmailKey, line);
    const std::string shown = "EMAILCONF= value " + Quoted(value);
    const double number = RoundHalfToEven(ConvertNumber(value));
    output_valid_ = false;
    if (!HasLeadingNumber(value)) {
      Add(shown + " holds no number; a run reads it as conference 0.");
    } else if (HasBlanksInsideNumber(value)) {
      Add(shown + " is read as " + NumberShown(number) + ": blanks inside a number are skipped.");
    }
    if (!(number >= std::numeric_limits<int16_t>::min() &&
          number <= std::numeric_limits<int16_t>::max())) {
      Add(OutputOutsideRangeText(value) + "; a run stops on it with run-time error 6.");
    } else if (number < 0) {
      Add(OutputBelowZeroText(value) + ".");
    } else if (number > max_conference_) {
      Add(shown + " is above " + std::to_string(max_conference_) +
          ", the board's highest conference.");
    } else {
      output_valid_ = true;
      output_conference_ = number;
    }
  }

  void CheckLogFile(std::string_view line) {
    if (line.size() <= kLogFileShortestLine) {
      Add(Quoted(line) + " is ignored: it names no file.");
      return;
    }
    Replace(log_file_line_, kLogFileKey, line);
    log_file_blank_ = TrimBlanks(line.substr(kLogFileKey.size())).empty();
  }

  // A DOS editor may leave the end-of-file mark, and a line added after it
  // on the host is never read.
  void CheckAfterEndOfFile(std::string_view bytes) {
    const size_t mark = bytes.find(kEndOfFile);
    if (mark == std::string_view::npos) return;
    const std::string_view after = bytes.substr(mark + 1);
    if (after.find_first_not_of(std::string_view(" \t\r\n\0\x1A", 6)) == std::string_view::npos) {
      return;
    }
    const std::string_view before = bytes.substr(0, mark);
    int lines = 0;
    ForEachConfigurationLine(before, [&](std::string_view) { ++lines; });
    // The mark stands on a line of its own unless text of the line is
    // before it.
    const size_t last = before.find_last_not_of('\0');
    const bool inside_line =
        last != std::string_view::npos && before[last] != '\r' && before[last] != '\n' &&
        !(before.substr(0, last + 1) == "\xEF\xBB\xBF");
    findings_.push_back({inside_line ? lines : lines + 1,
                         "The file ends at the end-of-file mark (byte 0x1A) on this line; the " +
                             std::to_string(after.size()) + " bytes after it are not read."});
  }

  const int32_t max_conference_;
  int line_ = 0;
  std::vector<ConfigurationFinding> findings_;
  std::unordered_map<std::string, int> first_user_line_;
  LastLine check_line_;
  LastLine output_line_;
  LastLine data_path_line_;
  LastLine log_file_line_;
  bool log_file_blank_ = false;
  std::vector<double> selected_;  // by the last CHECKCONF= line
  bool output_valid_ = false;
  double output_conference_ = 0;
};

}  // namespace

std::vector<ConfigurationFinding> CheckConfigurationText(std::string_view bytes,
                                                         int32_t max_conference) {
  ConfigurationChecker checker(max_conference);
  int line = 0;
  ForEachConfigurationLine(bytes, [&](std::string_view text) { checker.Line(++line, text); });
  checker.Finish(bytes);
  return checker.TakeFindings();
}

}  // namespace passon
