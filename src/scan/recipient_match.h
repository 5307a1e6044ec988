#ifndef PASSON_SCAN_RECIPIENT_MATCH_H_
#define PASSON_SCAN_RECIPIENT_MATCH_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace passon {

struct RunContext;

// The text in a UserEntry that is followed by the user's outside address,
// found in any case of a..z.
inline constexpr char kAddressKey[] = "PASSON=";

// One UserEntry taken apart: the local user's name (the text before the
// first address key, without leading and trailing blanks, or the whole entry
// when it has no key) and, when at least two characters follow the key, the
// outside address (those characters without leading and trailing blanks,
// case as written).
struct UserEntryParts {
  std::string name;
  std::string address;
  bool has_address = false;
};

// Splits one fetched UserEntry (trailing blanks already removed).
UserEntryParts SplitUserEntry(std::string_view entry);

// The UserEntries fetched so far in this run, in list order, with the first
// entry of each name. Entries are fetched lazily, in order, only as far as a
// search has gone, so a fetch that fails ends the run at the same message as
// fetching every entry for every message would. Lives in the RunContext; it
// is started again when the configuration it was filled from differs.
struct UserEntryCache {
  std::vector<UserEntryParts> entries;
  std::unordered_map<std::string, int32_t> first_with_name;
  int16_t last_user_index = -1;
  int32_t longest_user_length = 0;
  int16_t table_slot = 0;
};

// Whether recipient (the non-empty name read from the header) is the name of
// a UserEntry; the first entry with that name decides. When that entry holds
// an address, ctx.message.recipient becomes the address and
// ctx.message.local_recipient the name as read; otherwise nothing changes.
// A failing GetElement (ECode in ctx.ecode, element in ctx.element_number)
// ends the run through the error report. Afterwards ctx.element_number is
// the last entry a search fetching every entry from 0 would have fetched
// (the deciding one, else the last), also when the entries came from the
// cache.
bool MatchRecipient(RunContext& ctx, const std::string& recipient);

// Every UserEntry taken apart, in list order (fetched as MatchRecipient
// fetches them, with its failure).
const std::vector<UserEntryParts>& AllUserEntries(RunContext& ctx);

}  // namespace passon

#endif  // PASSON_SCAN_RECIPIENT_MATCH_H_
