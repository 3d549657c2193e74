#pragma once
#include <string>

namespace quillet::storage {
// A fresh random version-4 UUID as 36 lower-case hyphenated characters.
std::string new_uuid_v4();
}  // namespace quillet::storage
