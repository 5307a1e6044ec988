#include "services/string_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace passon {
namespace {

// The program's table: 1000 users of 79 bytes.
constexpr int16_t kUserCount = 1000;
constexpr int32_t kUserCapacity = 79000;

struct Table {
  StringTable table;

  // Allocates a conventional slot; returns the ECode, capacity becomes the
  // free bytes reported.
  int16_t Allocate(int16_t slot, int32_t& capacity, int16_t count) {
    int16_t ecode = 99;
    table.ManageTable(kTableAllocateConventional, slot, capacity, count, ecode);
    return ecode;
  }
  int16_t Manage(int16_t function, int16_t slot) {
    int32_t capacity = 0;
    int16_t ecode = 99;
    table.ManageTable(function, slot, capacity, 0, ecode);
    return ecode;
  }
  int16_t Put(int16_t slot, int16_t element, const std::string& text) {
    int16_t ecode = 99;
    table.PutElement(slot, element, text, ecode);
    return ecode;
  }
  // The element's text through a buffer of its stored length.
  std::string Text(int16_t slot, int16_t element) {
    std::string probe;
    int16_t length = -1;
    int16_t ecode = 99;
    table.GetElement(length, slot, element, probe, ecode);
    EXPECT_EQ(ecode, 0);
    std::string buffer(static_cast<uint16_t>(length), '?');
    if (buffer.empty()) return "";
    table.GetElement(length, slot, element, buffer, ecode);
    EXPECT_EQ(ecode, 0);
    return buffer;
  }
};

std::string Filled(size_t length, char first) {
  std::string text(length, first);
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(first + i % 23);
  return text;
}

TEST(StringTableAllocate, ProgramTableLeavesExactFreeBytes) {
  Table t;
  int32_t capacity = kUserCapacity;
  ASSERT_EQ(t.Allocate(1, capacity, kUserCount), 0);
  // One full chunk (65,525 free) and one of 8,208 bytes (8,198 free).
  EXPECT_EQ(capacity, 73723);
}

TEST(StringTableAllocate, CapacityAndCountLimits) {
  struct Case {
    int32_t capacity;
    int16_t count;
    int16_t ecode;
    int32_t capacity_after;
  };
  const Case cases[] = {
      {0, 10, 6, 0},
      {311, 10, 7, 311},       // index 11 x 5 + 256 must stay below capacity
      {400, 10, 0, 70},        // 25 paragraphs, index 20: one 80-byte chunk
      {100000, 13049, 0, 34470},  // 13,050 index entries: the most there are
      {100000, 13050, 7, 100000},
      {100000, -1, 7, 100000},    // a word count of 65,535
      {-5, 10, 1, 65535},         // DOS cannot be asked for such a block
      {1048576, 10, 1, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "capacity " << c.capacity << " count "
                                      << c.count);
    Table t;
    int32_t capacity = c.capacity;
    EXPECT_EQ(t.Allocate(1, capacity, c.count), c.ecode);
    EXPECT_EQ(capacity, c.capacity_after);
    EXPECT_EQ(t.Put(1, 0, "A"), c.ecode == 0 ? 0 : 3);
  }
}

TEST(StringTableAllocate, IndexFillingTheWholeBlockLeavesNoRoom) {
  // 312 bytes pass the count check but the zeroed index takes all 20
  // paragraphs: the table exists without a chunk.
  Table t;
  int32_t capacity = 312;
  ASSERT_EQ(t.Allocate(1, capacity, 10), 0);
  EXPECT_EQ(capacity, 0);
  EXPECT_EQ(t.Put(1, 0, "A"), 10);
  EXPECT_EQ(t.Put(1, 10, ""), 0);
  EXPECT_EQ(t.Text(1, 0), "");
}

TEST(StringTableAllocate, ReallocationReusesOrRefusesHeldStorage) {
  Table t;
  int32_t capacity = 1000;
  ASSERT_EQ(t.Allocate(2, capacity, 10), 0);
  ASSERT_EQ(t.Put(2, 3, "KEEP"), 0);

  capacity = 2000;  // more than the slot holds
  EXPECT_EQ(t.Allocate(2, capacity, 10), 1);
  EXPECT_EQ(capacity, 2000);
  EXPECT_EQ(t.Text(2, 3), "KEEP");

  capacity = 500;  // fits the held block: reused whole, contents gone
  EXPECT_EQ(t.Allocate(2, capacity, 10), 0);
  EXPECT_EQ(capacity, 1008 - 320 - 10);
  EXPECT_EQ(t.Text(2, 3), "");

  // A failed count check keeps the block but leaves the slot unusable.
  capacity = 500;
  EXPECT_EQ(t.Allocate(2, capacity, 13050), 7);
  EXPECT_EQ(t.Put(2, 0, "A"), 3);
  EXPECT_EQ(t.Manage(kTableEmpty, 2), 3);
}

TEST(StringTableManage, FunctionCodesAndSlots) {
  Table t;
  int32_t capacity = 1000;
  ASSERT_EQ(t.Allocate(0, capacity, 5), 0);
  capacity = 1000;
  ASSERT_EQ(t.Allocate(19, capacity, 5), 0);

  struct Case {
    int16_t function;
    int16_t slot;
    int16_t ecode;
  };
  const Case cases[] = {
      {0, 1, -1}, {4, 1, -1}, {8, 1, -1}, {-1, 1, -1},
      {1, 20, -1}, {2, -1, -1}, {3, 20, -1}, {7, -1, -1},
      {7, 5, 3},   // nothing set up in slot 5
      {6, 99, 0},  // no expanded storage anywhere; the slot does not matter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "function " << c.function << " slot "
                                      << c.slot);
    EXPECT_EQ(t.Manage(c.function, c.slot), c.ecode);
  }
  // None of those touched the tables in use.
  EXPECT_EQ(t.Put(0, 5, "X"), 0);
  EXPECT_EQ(t.Put(19, 5, "Y"), 0);
  EXPECT_EQ(t.Text(0, 5), "X");
}

TEST(StringTableManage, ExpandedMemoryIsMissing) {
  Table t;
  int32_t capacity = 1000;
  ASSERT_EQ(t.Allocate(1, capacity, 5), 0);
  ASSERT_EQ(t.Put(1, 0, "A"), 0);

  int16_t ecode = 99;
  capacity = 0;
  t.table.ManageTable(kTableAllocateExpanded, 1, capacity, 5, ecode);
  EXPECT_EQ(ecode, 6);
  EXPECT_EQ(t.Text(1, 0), "A");

  capacity = 1000;
  t.table.ManageTable(kTableAllocateExpanded, 1, capacity, 5, ecode);
  EXPECT_EQ(ecode, 1);
  EXPECT_EQ(t.Put(1, 0, "A"), 3);  // the slot was reset

  int16_t frame = 7, total = 7, free = 7, handle = 7;
  const int16_t expected[][2] = {{0, -1}, {1, -1}, {10, 0x84}, {11, 0x84}, {14, -1}};
  for (const auto& [function, answer] : expected) {
    SCOPED_TRACE(function);
    t.table.QueryExpandedMemory(function, frame, total, free, handle, ecode);
    EXPECT_EQ(ecode, answer);
  }
  EXPECT_EQ(frame + total + free + handle, 28);
}

TEST(StringTableManage, FreeingSlots) {
  Table t;
  for (int16_t slot : {1, 2, 3}) {
    int32_t capacity = 1000;
    ASSERT_EQ(t.Allocate(slot, capacity, 5), 0);
    ASSERT_EQ(t.Put(slot, 1, "TEXT"), 0);
  }

  EXPECT_EQ(t.Manage(kTableFree, 2), 0);
  EXPECT_EQ(t.Put(2, 1, "A"), 3);
  EXPECT_EQ(t.Manage(kTableFree, 2), 0);  // an empty slot frees quietly
  EXPECT_EQ(t.Text(1, 1), "TEXT");

  EXPECT_EQ(t.Manage(kTableFreeAllExpanded, 0), 0);
  EXPECT_EQ(t.Text(3, 1), "TEXT");

  EXPECT_EQ(t.Manage(kTableFreeAllConventional, 0), 0);
  EXPECT_EQ(t.Put(1, 1, "A"), 3);
  EXPECT_EQ(t.Put(3, 1, "A"), 3);

  // A freed slot can be allocated again at any size.
  int32_t capacity = kUserCapacity;
  EXPECT_EQ(t.Allocate(1, capacity, kUserCount), 0);
  EXPECT_EQ(capacity, 73723);
}

TEST(StringTableManage, EmptyingKeepsTheAllocation) {
  Table t;
  int32_t capacity = kUserCapacity;
  ASSERT_EQ(t.Allocate(1, capacity, kUserCount), 0);
  ASSERT_EQ(t.Put(1, 0, Filled(65521, 'a')), 0);
  ASSERT_EQ(t.Put(1, 1000, "LAST"), 0);

  EXPECT_EQ(t.Manage(kTableEmpty, 1), 0);
  EXPECT_EQ(t.Text(1, 0), "");
  EXPECT_EQ(t.Text(1, 1000), "");
  // The whole first chunk is free again.
  EXPECT_EQ(t.Put(1, 5, Filled(65521, 'b')), 0);
  EXPECT_EQ(t.Text(1, 5), Filled(65521, 'b'));
}

TEST(StringTableElements, ElementNumbers) {
  Table t;
  int32_t capacity = kUserCapacity;
  ASSERT_EQ(t.Allocate(1, capacity, kUserCount), 0);
  struct Case {
    int16_t slot;
    int16_t element;
    int16_t ecode;
  };
  const Case cases[] = {
      {1, 0, 0},     {1, 999, 0},   {1, 1000, 0},  {1, 1001, 8},
      {1, -1, 8},    {1, -32768, 8}, {1, 32767, 8},
      {0, 0, 3},     {2, 0, 3},     {20, 0, 3},    {-1, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "slot " << c.slot << " element "
                                      << c.element);
    EXPECT_EQ(t.Put(c.slot, c.element, "X"), c.ecode);
    std::string buffer = "....";
    int16_t length = -5;
    int16_t ecode = 99;
    t.table.GetElement(length, c.slot, c.element, buffer, ecode);
    EXPECT_EQ(ecode, c.ecode);
    if (c.ecode == 0) {
      EXPECT_EQ(buffer, "X   ");
      EXPECT_EQ(length, 1);
    } else {
      EXPECT_EQ(buffer, "....");
      EXPECT_EQ(length, -5);
    }
  }
}

TEST(StringTableElements, GetIntoBuffers) {
  Table t;
  int32_t capacity = 1000;
  ASSERT_EQ(t.Allocate(1, capacity, 5), 0);
  ASSERT_EQ(t.Put(1, 1, "JOHN DOE"), 0);
  ASSERT_EQ(t.Put(1, 2, "SOMEONE"), 0);
  ASSERT_EQ(t.Put(1, 2, ""), 0);  // emptied again

  struct Case {
    int16_t element;
    std::string buffer;
    std::string expected_buffer;
    int16_t expected_length;
  };
  const Case cases[] = {
      {1, "xxxx", "JOHN", 4},
      {1, std::string(12, 'x'), "JOHN DOE    ", 8},
      {1, "xxxxxxxx", "JOHN DOE", 8},
      {1, "", "", 8},  // an empty buffer only asks for the length
      {2, "xxxxx", "     ", 0},
      {2, "", "", 0},
      {3, "xx", "  ", 0},  // never stored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "element " << c.element << " buffer '"
                                      << c.buffer << "'");
    std::string buffer = c.buffer;
    int16_t length = -1;
    int16_t ecode = 99;
    t.table.GetElement(length, 1, c.element, buffer, ecode);
    EXPECT_EQ(ecode, 0);
    EXPECT_EQ(buffer, c.expected_buffer);
    EXPECT_EQ(length, c.expected_length);
  }
}

TEST(StringTableElements, BytesSurviveUnchanged) {
  Table t;
  int32_t capacity = 1000;
  ASSERT_EQ(t.Allocate(1, capacity, 5), 0);
  const std::string text("\0\x1A\xFF\r\n \xE1", 7);
  ASSERT_EQ(t.Put(1, 0, text), 0);
  EXPECT_EQ(t.Text(1, 0), text);
}

TEST(StringTableElements, LongestText) {
  struct Case {
    size_t length;
    int16_t ecode;
  };
  // A text must fit one chunk: 65,525 free bytes, 3 for the block header,
  // and one byte that is never used.
  const Case cases[] = {{65521, 0}, {65522, 10}, {70000, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Table t;
    int32_t capacity = kUserCapacity;
    ASSERT_EQ(t.Allocate(1, capacity, kUserCount), 0);
    EXPECT_EQ(t.Put(1, 7, Filled(c.length, 'A')), c.ecode);
    EXPECT_EQ(t.Text(1, 7), c.ecode == 0 ? Filled(c.length, 'A') : "");
  }
}

TEST(StringTableElements, FillingTheProgramTable) {
  // 79-byte texts cost 82 bytes: 799 fit the first chunk, 99 the second.
  Table t;
  int32_t capacity = kUserCapacity;
  ASSERT_EQ(t.Allocate(1, capacity, kUserCount), 0);
  int16_t failed = -1;
  int16_t ecode = 0;
  for (int16_t element = 0; element <= kUserCount; ++element) {
    ecode = t.Put(1, element, Filled(79, static_cast<char>('A' + element % 26)));
    if (ecode != 0) {
      failed = element;
      break;
    }
  }
  EXPECT_EQ(ecode, 10);
  EXPECT_EQ(failed, 898);
  EXPECT_EQ(t.Text(1, 898), "");
  EXPECT_EQ(t.Text(1, 0), Filled(79, 'A'));
  EXPECT_EQ(t.Text(1, 798), Filled(79, static_cast<char>('A' + 798 % 26)));
  EXPECT_EQ(t.Text(1, 897), Filled(79, static_cast<char>('A' + 897 % 26)));
  // A short text still finds the few bytes left in the second chunk.
  EXPECT_EQ(t.Put(1, 898, "ABCD"), 0);
}

// One 102-byte chunk: count 2 (index 272 bytes, 17 paragraphs) in 24
// paragraphs.
constexpr int32_t kSmallCapacity = 384;
constexpr int32_t kSmallFree = 102;

TEST(StringTableCompaction, ReplacedSpaceComesBackOnlyWhenNeeded) {
  struct Case {
    size_t length;
    int16_t ecode;
  };
  // After element 0 went from 40 to 50 bytes, only 6 bytes are left at the
  // end of the chunk; squeezing out the released 43 bytes gives 49, so a
  // text needs fewer than 46 bytes.
  const Case cases[] = {{3, 0}, {2, 0}, {45, 0}, {46, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Table t;
    int32_t capacity = kSmallCapacity;
    ASSERT_EQ(t.Allocate(1, capacity, 2), 0);
    ASSERT_EQ(capacity, kSmallFree);
    ASSERT_EQ(t.Put(1, 0, Filled(40, 'a')), 0);
    ASSERT_EQ(t.Put(1, 0, Filled(50, 'b')), 0);
    EXPECT_EQ(t.Put(1, 1, Filled(c.length, 'c')), c.ecode);
    EXPECT_EQ(t.Text(1, 0), Filled(50, 'b'));
    EXPECT_EQ(t.Text(1, 1), c.ecode == 0 ? Filled(c.length, 'c') : "");
  }
}

TEST(StringTableCompaction, MovedTextsStayIntact) {
  Table t;
  int32_t capacity = kSmallCapacity;
  ASSERT_EQ(t.Allocate(1, capacity, 2), 0);
  // Blocks of 20, 30 and 40 bytes: 12 of 102 left.
  ASSERT_EQ(t.Put(1, 0, Filled(17, 'a')), 0);
  ASSERT_EQ(t.Put(1, 1, Filled(27, 'b')), 0);
  ASSERT_EQ(t.Put(1, 2, Filled(37, 'c')), 0);
  // Element 1's new block (10 bytes) still fits at the end, behind element
  // 2, which now sits between two released blocks.
  ASSERT_EQ(t.Put(1, 0, ""), 0);
  ASSERT_EQ(t.Put(1, 1, Filled(7, 'd')), 0);
  // 43 bytes fit only once both holes are squeezed out and elements 2 and 1
  // have moved down.
  EXPECT_EQ(t.Put(1, 0, Filled(40, 'e')), 0);
  EXPECT_EQ(t.Text(1, 0), Filled(40, 'e'));
  EXPECT_EQ(t.Text(1, 1), Filled(7, 'd'));
  EXPECT_EQ(t.Text(1, 2), Filled(37, 'c'));
  // 9 bytes left: a same-length replacement has only its own old block.
  EXPECT_EQ(t.Put(1, 0, Filled(40, 'f')), 0);
  EXPECT_EQ(t.Text(1, 0), Filled(40, 'f'));
  EXPECT_EQ(t.Text(1, 1), Filled(7, 'd'));
  EXPECT_EQ(t.Text(1, 2), Filled(37, 'c'));
  // Squeezed, 19 bytes are free, and a block must leave one of them.
  EXPECT_EQ(t.Put(1, 1, Filled(15, 'g')), 0);
  EXPECT_EQ(t.Put(1, 1, Filled(16, 'h')), 10);
  EXPECT_EQ(t.Text(1, 2), Filled(37, 'c'));
}

// The same limits without the bytes: chunks of known free space, each with
// the bytes its blocks take (released ones until a compaction) and the bytes
// still in use.
class TableModel {
 public:
  int compacted_puts = 0;  // puts that found room only by compaction
  int full_puts = 0;       // puts that found none
  TableModel(std::vector<int> chunk_free, int elements)
      : chunk_free_(std::move(chunk_free)),
        used_(chunk_free_.size(), 0),
        live_(chunk_free_.size(), 0),
        elements_(elements) {}

  int16_t Put(int element, const std::string& text) {
    if (element < 0 || element >= elements_) return 8;
    auto old = texts_.find(element);
    if (old != texts_.end()) {
      live_[chunk_of_[element]] -= static_cast<int>(old->second.size()) + 3;
      texts_.erase(old);
    }
    if (text.empty()) return 0;
    const int need = static_cast<int>(text.size()) + 3;
    int chosen = -1;
    for (size_t c = 0; c < chunk_free_.size() && chosen < 0; ++c) {
      if (chunk_free_[c] - used_[c] > need) chosen = static_cast<int>(c);
    }
    if (chosen < 0) {
      // Compaction walks the chain and stops at the first chunk with room.
      for (size_t c = 0; c < chunk_free_.size() && chosen < 0; ++c) {
        used_[c] = live_[c];
        if (chunk_free_[c] - used_[c] > need) chosen = static_cast<int>(c);
      }
      if (chosen >= 0) ++compacted_puts;
    }
    if (chosen < 0) {
      ++full_puts;
      return 10;
    }
    used_[chosen] += need;
    live_[chosen] += need;
    chunk_of_[element] = chosen;
    texts_[element] = text;
    return 0;
  }
  int16_t Get(int element, std::string& buffer, int16_t& length) const {
    if (element < 0 || element >= elements_) return 8;
    auto it = texts_.find(element);
    const std::string stored = it == texts_.end() ? "" : it->second;
    if (buffer.empty()) {
      length = static_cast<int16_t>(stored.size());
      return 0;
    }
    std::string out = stored.substr(0, buffer.size());
    length = static_cast<int16_t>(out.size());
    buffer = out + std::string(buffer.size() - out.size(), ' ');
    return 0;
  }
  void Clear() {
    texts_.clear();
    std::fill(used_.begin(), used_.end(), 0);
    std::fill(live_.begin(), live_.end(), 0);
  }

 private:
  std::vector<int> chunk_free_;
  std::vector<int> used_;
  std::vector<int> live_;
  int elements_;
  std::map<int, std::string> texts_;
  std::map<int, int> chunk_of_;
};

TEST(StringTableModel, RandomOperationsMatchTheModel) {
  struct Case {
    const char* name;
    int32_t capacity;
    int16_t count;
    std::vector<int> chunk_free;
    int max_length;
  };
  const Case cases[] = {
      // Count 20: index 362 bytes, 23 paragraphs; one short chunk.
      {"one chunk", 1000, 20, {1008 - 368 - 10}, 120},
      // 4,375 paragraphs: a full chunk and one of 256 paragraphs.
      {"two chunks", 70000, 20, {65525, 4086}, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table t;
    int32_t capacity = c.capacity;
    ASSERT_EQ(t.Allocate(4, capacity, c.count), 0);
    int total = 0;
    for (int f : c.chunk_free) total += f;
    ASSERT_EQ(capacity, total);

    TableModel model(c.chunk_free, c.count + 1);
    std::mt19937 random(1994);
    auto pick = [&](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    // Texts are random slices of random bytes, so every put stores
    // something different.
    std::string pool(2 * static_cast<size_t>(c.max_length), '\0');
    for (char& ch : pool) ch = static_cast<char>(pick(0, 255));
    for (int step = 0; step < 4000; ++step) {
      SCOPED_TRACE(step);
      const int element = pick(-2, c.count + 2);
      const int action = pick(0, 19);
      if (action < 9) {
        const size_t length = static_cast<size_t>(pick(1, c.max_length));
        const std::string text = pool.substr(
            static_cast<size_t>(pick(0, static_cast<int>(pool.size() - length))),
            length);
        ASSERT_EQ(t.Put(4, static_cast<int16_t>(element), text),
                  model.Put(element, text));
      } else if (action < 11) {
        ASSERT_EQ(t.Put(4, static_cast<int16_t>(element), ""),
                  model.Put(element, ""));
      } else if (action < 19) {
        const size_t size = static_cast<size_t>(pick(0, c.max_length + 5));
        std::string got(size, '?');
        std::string expected(size, '?');
        int16_t got_length = -9;
        int16_t expected_length = -9;
        int16_t ecode = 99;
        t.table.GetElement(got_length, 4, static_cast<int16_t>(element), got,
                           ecode);
        ASSERT_EQ(ecode, model.Get(element, expected, expected_length));
        ASSERT_EQ(got, expected);
        ASSERT_EQ(got_length, expected_length);
      } else if (pick(0, 9) == 0) {
        ASSERT_EQ(t.Manage(kTableEmpty, 4), 0);
        model.Clear();
      }
    }
    // The run must have gone through both ends of the put.
    EXPECT_GT(model.compacted_puts, 20);
    EXPECT_GT(model.full_puts, 20);
  }
}

}  // namespace
}  // namespace passon
