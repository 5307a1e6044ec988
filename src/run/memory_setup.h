#ifndef PASSON_RUN_MEMORY_SETUP_H_
#define PASSON_RUN_MEMORY_SETUP_H_

namespace passon {

struct RunContext;

// Start-up memory step: allocates slot 1 for ctx.user_capacity elements of
// 79 bytes each in conventional memory (the host has neither expanded memory
// nor a far heap to trim) and sets ctx.table_slot. Does not return on
// failure: a failed allocation sets ctx.element_number to 0 and enters the
// ECode screen with the ECode in ctx.ecode (ctx.table_slot is set all the
// same, so that the shutdown frees what is held).
void MemorySetup(RunContext& ctx);

// Shutdown step: frees the table's conventional memory when ctx.table_slot
// has been set; the outcome is not examined.
void ReleaseStringTable(RunContext& ctx);

}  // namespace passon

#endif  // PASSON_RUN_MEMORY_SETUP_H_
