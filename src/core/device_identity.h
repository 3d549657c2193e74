#pragma once
// Which device this is: a persistent id kept in device_id.txt of the data
// folder, a name from the environment and the IPv4 address on the local
// network. Every use obtains the value again (a changed file, variable or
// network is seen at the next use).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace quillet::core {

// The device id: the content of device_id.txt with surrounding (Unicode) white
// space removed; when the file is missing, unreadable, not UTF-8 or blank, a
// fresh version-4 UUID that is written back. When it cannot be written, the id
// made first is kept for the rest of the process, so every caller (mDNS,
// probes, answers) keeps naming this device the same way. Never fails;
// concurrent first calls agree on one id.
std::string load_or_create_device_id();
// The same, for the file device_id.txt in FOLDER.
std::string load_or_create_device_id_in(const std::filesystem::path& folder);

// COMPUTERNAME, else HOSTNAME, else "Desktop PC". A variable counts when it is
// set and valid UTF-8; its value is used unchanged (even when empty).
std::string get_device_name();

// The address of the interface holding the default route, dotted decimal, or
// the lookup's error text.
Result<std::string> get_local_ip();

// UTF-8 text with leading and trailing Unicode white space removed; none when
// the text is not valid UTF-8.
std::optional<std::string> trim_unicode_white_space(std::string_view utf8);
bool is_valid_utf8(std::string_view text);

// A random version-4 UUID, 36 lower-case characters with hyphens.
std::string new_uuid_v4();

}  // namespace quillet::core
