#pragma once
// Random version-4 UUIDs in their 36-character lower-case text form
// (xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx), from the system's cryptographic
// random source: device, session, request, file and history row ids.

#include <string>
#include <string_view>

namespace quillet {

std::string new_uuid_v4();

// Whether `text` has the 36-character hyphenated hex form of a UUID (any
// version, either case).
bool is_uuid_text(std::string_view text);

}  // namespace quillet
