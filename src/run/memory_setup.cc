#include "run/memory_setup.h"

#include <cstdint>

#include "core/run_context.h"
#include "services/run_failure.h"
#include "services/string_table.h"

namespace passon {

void MemorySetup(RunContext& ctx) {
  int16_t frame = 0;
  int16_t total_pages = 0;
  int16_t free_pages = 0;
  int16_t handle = 0;
  ctx.ecode = 0;
  ctx.string_table.QueryExpandedMemory(0, frame, total_pages, free_pages,
                                       handle, ctx.ecode);
  // Without an expanded-memory manager the table goes to conventional
  // memory, which here is ordinary heap storage; there is no far heap to
  // trim first, so that step cannot fail.
  ctx.table_slot = kUserTableSlot;
  int32_t capacity = int32_t{ctx.user_capacity} * kTableBytesPerUser;
  ctx.string_table.ManageTable(kTableAllocateConventional, ctx.table_slot,
                               capacity, ctx.user_capacity, ctx.ecode);
  if (ctx.ecode > 0) {
    ctx.element_number = 0;
    EnterECodeScreen();
  }
}

void ReleaseStringTable(RunContext& ctx) {
  if (ctx.table_slot <= 0) return;
  // At the end of the run there is nobody left to tell about a failure.
  int32_t capacity = 0;
  int16_t ecode = 0;
  ctx.string_table.ManageTable(kTableFreeAllConventional, ctx.table_slot,
                               capacity, 0, ecode);
}

}  // namespace passon
