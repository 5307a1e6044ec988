#ifndef PASSON_TESTS_SUPPORT_USER_ENTRIES_H_
#define PASSON_TESTS_SUPPORT_USER_ENTRIES_H_

// A run's UserEntries put into the string table the way the configuration
// reader leaves them, for tests of the code that reads them back.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "core/run_context.h"
#include "services/string_table.h"

namespace passon::test {

// Allocates a table of table_count elements in slot 1 (the table slot of
// the run), stores users as elements 0 up, and sets LastUserIndex and
// LongestUserLength. ctx.ecode holds the ECode of the last step.
inline void StoreUserEntries(RunContext& ctx, const std::vector<std::string>& users,
                             int16_t table_count = 1000) {
  int32_t capacity = 79000;
  ctx.string_table.ManageTable(kTableAllocateConventional, 1, capacity, table_count, ctx.ecode);
  ctx.table_slot = 1;
  for (size_t i = 0; i < users.size(); ++i) {
    ctx.string_table.PutElement(ctx.table_slot, static_cast<int16_t>(i), users[i], ctx.ecode);
    ctx.config.longest_user_length =
        std::max<int32_t>(ctx.config.longest_user_length, static_cast<int32_t>(users[i].size()));
  }
  ctx.config.last_user_index = static_cast<int16_t>(users.size() - 1);
}

}  // namespace passon::test

#endif  // PASSON_TESTS_SUPPORT_USER_ENTRIES_H_
