#ifndef PASSON_RUN_CONFIGURATION_CHECK_H_
#define PASSON_RUN_CONFIGURATION_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace passon {

// One mistake in PASSON.CFG that a run takes without a word, or stops on.
struct ConfigurationFinding {
  int line = 0;      // 1-based line as the configuration reader splits the
                     // file; 0 for the file as a whole
  std::string text;  // one sentence for the sysop, naming the key and value

  friend bool operator==(const ConfigurationFinding&, const ConfigurationFinding&) = default;
};

// The findings about the bytes of a PASSON.CFG, for a board whose highest
// conference number is max_conference, in line order. Lines are split and
// numbers, CHECKCONF= items and USER= entries read exactly as a run reads
// them. Values from the file stand in the texts as its bytes (code page
// 437), in double quotes, a long one cut after 60 bytes with "..." added.
// No finding for a file a run takes as it is meant.
std::vector<ConfigurationFinding> CheckConfigurationText(std::string_view bytes,
                                                         int32_t max_conference);

}  // namespace passon

#endif  // PASSON_RUN_CONFIGURATION_CHECK_H_
