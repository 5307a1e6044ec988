#ifndef PASSON_RUN_RUN_RECORDS_H_
#define PASSON_RUN_RUN_RECORDS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace passon {

// The run-wide records that the phases fill one after another.

struct RunTotals {
  int32_t inspected = 0;  // messages that passed the tests up to the flag test
  int32_t forwarded = 0;  // copies written to the export file
};

// Where the board lives and how large it is; filled once from MAKEWILD.DAT.
struct BoardSetup {
  std::string home_directory;   // ends with one separator
  int16_t board_version = 0;    // 3 or 4
  int32_t max_conference = 0;   // 1..32760 (version 4)
  int32_t max_file_area = 0;
};

// The settings of PASSON.CFG; filled once, read-only afterwards.
struct RunConfig {
  int16_t last_user_index = -1;   // UserEntries are string-table elements 0..this
  int32_t longest_user_length = 0;
  std::vector<int16_t> check_list;  // per conference: 0 selected, -1 not
  bool has_check_list = false;
  int16_t output_conference = -1;
  std::string data_path;            // ends with a separator once set
  std::string log_file_name;
  bool log_enabled = false;
};

// The message being inspected; overwritten for every header.
struct CurrentMessage {
  bool forward = false;
  int32_t number = 0;
  int32_t text_length = 0;
  std::string sender;
  std::string recipient;        // after a match: the outside address
  std::string local_recipient;  // the name as read, when replaced and logging
  std::string subject;
  std::string date_text;        // MM/DD/YY
  std::string time_text;        // HH:MM:SS
};

}  // namespace passon

#endif  // PASSON_RUN_RUN_RECORDS_H_
