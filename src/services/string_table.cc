#include "services/string_table.h"

namespace passon {

struct StringTable::Slot {};

StringTable::StringTable() = default;

}  // namespace passon
