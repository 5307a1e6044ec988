#include "run/memory_setup.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/run_context.h"
#include "services/run_failure.h"
#include "services/string_table.h"
#include "support/expect_failure.h"
#include "support/fakes.h"

namespace passon {
namespace {

constexpr int16_t kUserCapacity = 1000;

// A text of that length that changes along its length, so that a moved or
// cut text shows.
std::string Filled(size_t length, char first) {
  std::string text(length, first);
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(first + i % 23);
  return text;
}

TEST(MemorySetupTest, AllocatesTheUserTable) {
  test::TestPlatform tp;
  RunContext& ctx = tp.context();
  ctx.user_capacity = kUserCapacity;
  MemorySetup(ctx);
  EXPECT_EQ(ctx.ecode, 0);
  EXPECT_EQ(ctx.table_slot, 1);

  // The whole 73,723 bytes are there: the two chunks' largest texts fill it.
  int16_t ecode = 99;
  ctx.string_table.PutElement(ctx.table_slot, 0, Filled(65521, 'x'), ecode);
  EXPECT_EQ(ecode, 0);
  ctx.string_table.PutElement(ctx.table_slot, 1, Filled(8194, 'y'), ecode);
  EXPECT_EQ(ecode, 0);
  ctx.string_table.PutElement(ctx.table_slot, 1000, "USER", ecode);
  EXPECT_EQ(ecode, 10);
  ctx.string_table.PutElement(ctx.table_slot, 1, "", ecode);
  EXPECT_EQ(ecode, 0);
  ctx.string_table.PutElement(ctx.table_slot, 1000, "USER", ecode);
  EXPECT_EQ(ecode, 0);
  ctx.string_table.PutElement(ctx.table_slot, 1001, "USER", ecode);
  EXPECT_EQ(ecode, 8);
}

TEST(MemorySetupTest, FailedAllocationEntersTheECodeScreen) {
  struct Case {
    int16_t user_capacity;
    int16_t ecode;
  };
  const Case cases[] = {{0, 6}, {13050, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user_capacity);
    test::TestPlatform tp;
    RunContext& ctx = tp.context();
    ctx.user_capacity = c.user_capacity;
    ctx.element_number = 55;
    test::ExpectFailure([&] { MemorySetup(ctx); }, FailureEntry::ECodeScreen, 0);
    EXPECT_EQ(ctx.ecode, c.ecode);
    EXPECT_EQ(ctx.element_number, 0);
    EXPECT_EQ(ctx.table_slot, 1);  // so that the shutdown frees what is held
  }
}

TEST(ReleaseStringTableTest, FreesOnlyOnceSetUp) {
  test::TestPlatform tp;
  RunContext& ctx = tp.context();
  int32_t capacity = 1000;
  int16_t ecode = 99;
  ctx.string_table.ManageTable(kTableAllocateConventional, 1, capacity, 5,
                               ecode);
  ASSERT_EQ(ecode, 0);
  ctx.ecode = 42;

  ReleaseStringTable(ctx);  // slot number not set yet: nothing to free
  ctx.string_table.PutElement(1, 0, "A", ecode);
  EXPECT_EQ(ecode, 0);

  ctx.table_slot = 1;
  ReleaseStringTable(ctx);
  ctx.string_table.PutElement(1, 0, "A", ecode);
  EXPECT_EQ(ecode, 3);
  EXPECT_EQ(ctx.ecode, 42);
}

}  // namespace
}  // namespace passon
