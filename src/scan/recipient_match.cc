#include "scan/recipient_match.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "config/configuration.h"
#include "core/run_context.h"
#include "scan/message_header.h"
#include "services/dos_text.h"
#include "services/run_failure.h"
#include "services/string_table.h"

namespace passon {
namespace {

constexpr std::string_view kKey = kAddressKey;

// Position of the first address key in any case of a..z, or npos.
size_t FindAddressKey(std::string_view entry) {
  if (entry.size() < kKey.size()) return std::string_view::npos;
  for (size_t at = 0; at + kKey.size() <= entry.size(); ++at) {
    if (StartsWithAnyCase(entry.substr(at), kKey)) return at;
  }
  return std::string_view::npos;
}

// The entry as the configuration stored it: the string table fills the rest
// of the buffer with blanks, and the stored text never ends in one.
std::string FetchUserEntry(RunContext& ctx, int16_t element) {
  std::string buffer(static_cast<size_t>(ctx.config.longest_user_length), ' ');
  int16_t length = 0;
  ctx.element_number = element;
  ctx.string_table.GetElement(length, ctx.table_slot, element, buffer, ctx.ecode);
  if (ctx.ecode != 0) EnterErrorReport();
  size_t end = buffer.find_last_not_of(' ');
  buffer.resize(end == std::string::npos ? 0 : end + 1);
  return buffer;
}

void StartAgainWhenStale(RunContext& ctx, UserEntryCache& cache) {
  if (cache.last_user_index == ctx.config.last_user_index &&
      cache.longest_user_length == ctx.config.longest_user_length &&
      cache.table_slot == ctx.table_slot) {
    return;
  }
  cache = UserEntryCache{};
  cache.last_user_index = ctx.config.last_user_index;
  cache.longest_user_length = ctx.config.longest_user_length;
  cache.table_slot = ctx.table_slot;
}

// The first entry named recipient, fetching further entries as needed; -1
// when no entry up to LastUserIndex has that name.
int32_t FindFirstNamed(RunContext& ctx, UserEntryCache& cache, const std::string& recipient) {
  if (auto hit = cache.first_with_name.find(recipient); hit != cache.first_with_name.end()) {
    return hit->second;
  }
  while (static_cast<int32_t>(cache.entries.size()) <= ctx.config.last_user_index) {
    const auto element = static_cast<int16_t>(cache.entries.size());
    UserEntryParts parts = SplitUserEntry(FetchUserEntry(ctx, element));
    // An entry with no name, such as a USER= line with nothing after the
    // key, belongs to nobody.
    if (!parts.name.empty()) cache.first_with_name.try_emplace(parts.name, element);
    const bool named = !parts.name.empty() && parts.name == recipient;
    cache.entries.push_back(std::move(parts));
    if (named) return element;
  }
  return -1;
}

}  // namespace

UserEntryParts SplitUserEntry(std::string_view entry) {
  UserEntryParts parts;
  const size_t key = FindAddressKey(entry);
  if (key == std::string_view::npos) {
    parts.name = std::string(TrimBlanks(entry));
    return parts;
  }
  parts.name = std::string(TrimBlanks(entry.substr(0, key)));
  // One character after the key is taken for a slip, not an address.
  const std::string_view after = entry.substr(key + kKey.size());
  if (after.size() >= 2) {
    parts.address = std::string(TrimBlanks(after));
    parts.has_address = true;
  }
  return parts;
}

bool MatchRecipient(RunContext& ctx, const std::string& recipient) {
  UserEntryCache& cache = ctx.user_entries;
  StartAgainWhenStale(ctx, cache);
  const int32_t element = FindFirstNamed(ctx, cache, recipient);
  // Each search fetches the entries from the first up to the one that
  // decides, or to the last; the cache saves the fetches, not the element
  // number a later error screen shows.
  ctx.element_number = element >= 0 ? element : ctx.config.last_user_index;
  if (element < 0) return false;
  const UserEntryParts& parts = cache.entries[static_cast<size_t>(element)];
  if (parts.has_address) {
    // recipient may be the message's own recipient field: keep the name
    // before it is replaced.
    const std::string name = recipient;
    ctx.message.local_recipient = name;
    ctx.message.recipient = parts.address;
  }
  return true;
}

const std::vector<UserEntryParts>& AllUserEntries(RunContext& ctx) {
  UserEntryCache& cache = ctx.user_entries;
  StartAgainWhenStale(ctx, cache);
  // No entry is named with the empty text, so the search fetches them all.
  FindFirstNamed(ctx, cache, std::string());
  return cache.entries;
}

}  // namespace passon
