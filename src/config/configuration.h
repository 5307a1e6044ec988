#ifndef PASSON_CONFIG_CONFIGURATION_H_
#define PASSON_CONFIG_CONFIGURATION_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace passon {

struct RunContext;

// Whether CHECKCONF= names a conference, so that the scan walks it.
enum class Selection : int8_t { Selected, NotSelected };

// How PASSON.CFG was found.
enum class ConfigFoundBy { CurrentDirectory, Path, Option };

// The settings of PASSON.CFG; filled once, read-only afterwards.
struct RunConfig {
  std::string named_file;           // --config FILE, empty: search for it
  std::string file_name;            // PASSON.CFG as found and opened
  ConfigFoundBy found_by = ConfigFoundBy::CurrentDirectory;
  int16_t last_user_index = -1;   // UserEntries are string-table elements 0..this
  int32_t longest_user_length = 0;
  std::vector<Selection> check_list;  // one entry per conference, 0 up
  bool has_check_list = false;
  int16_t output_conference = -1;
  std::string data_path;            // ends with a separator once set
  std::string log_file_name;
  bool log_enabled = false;
};

// The keys of PASSON.CFG, each counted only at the start of a line. These
// three count in any case of a..z.
inline constexpr std::string_view kUserKey = "USER=";
inline constexpr std::string_view kCheckKey = "CHECKCONF=";
inline constexpr std::string_view kEmailKey = "EMAILCONF=";
// These two count only in capitals, and only on a line longer than the
// given length.
inline constexpr std::string_view kDataPathKey = "DATAPATH=";
inline constexpr size_t kDataPathShortestLine = 10;
inline constexpr std::string_view kLogFileKey = "LOGFILE=";
inline constexpr size_t kLogFileShortestLine = 8;

// Locates PASSON.CFG (ctx.config.named_file when set, else the current
// directory, else along PATH), reads it into ctx.config and validates it:
// an output conference, a user, a data path and a check list, in that
// order. Needs ctx.board.max_conference. On success ctx.error_context still
// holds "ERROR reading PASSON.CFG". Does not return on failure (error trap,
// or the error report after a failed UserEntry store); a file not found or
// a setting missing or out of range sets ctx.error_detail to the places
// tried, or to the line and why, in the words of the check of the file.
void LoadConfiguration(RunContext& ctx);

// Hands each line of PASSON.CFG's bytes to handle, in file order, without
// its line end. A line ends at CR LF, a lone LF or a lone CR, so files
// written by DOS and by Linux editors read alike; NUL bytes are dropped
// (also between CR and LF); a UTF-8 byte-order mark at the very start is
// skipped; the file ends at its physical end or at the first 0x1A. A last
// line without a line end is handed over too, unless nothing is left of it.
void ForEachConfigurationLine(std::string_view bytes,
                              const std::function<void(std::string_view line)>& handle);

// Hands each item of a CHECKCONF= value to take, in order: items are
// separated by commas; empty items and a leading comma are skipped, and the
// number before a closing comma counts like any other. Items keep their
// blanks.
void ForEachCheckItem(std::string_view value,
                      const std::function<void(std::string_view item)>& take);

// Handles the bytes of a PASSON.CFG line by line into ctx.config, without
// validating: USER= values go to ctx.string_table (slot ctx.table_slot,
// ctx.element_number counting the stores), CHECKCONF= rebuilds the check
// list for 0..ctx.board.max_conference. Throws RunFailure for a failed
// store, a CHECKCONF= number out of range (9) or an EMAILCONF= number beyond
// 16 bits (6, numeric overflow); the last two set ctx.error_detail to the
// line and why.
void ReadConfigurationText(RunContext& ctx, std::string_view bytes);

// The value of the leading decimal number of text (sign, digits, decimal
// point, exponent), blanks, tabs, CRs and LFs skipped wherever they stand;
// 0 when there is none. Overflow gives an infinity.
double ConvertNumber(std::string_view text);

// Whether ConvertNumber finds a digit in text's leading number; without one
// it reads 0.
bool HasLeadingNumber(std::string_view text);

// value brought to the nearest whole number, an exact half going to the
// even neighbour (12.5 gives 12, 13.5 gives 14).
double RoundHalfToEven(double value);

}  // namespace passon

#endif  // PASSON_CONFIG_CONFIGURATION_H_
