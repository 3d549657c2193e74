#pragma once
// The texts handed to PowerShell and the package manifest, with the safe forms
// of the values inserted into them.

#include <initializer_list>
#include <string>
#include <string_view>

namespace quillet::shell_integration {

// Makes a shortcut: filled with the shortcut's path, then the program's path.
extern const char* const SENDTO_SHORTCUT_SCRIPT;
// Registers the package: filled with the manifest's path, then the program's folder.
extern const char* const SPARSE_PACKAGE_SCRIPT;
extern const char* const REMOVE_PACKAGE_SCRIPT;
extern const char* const PACKAGE_CHECK_SCRIPT;
// The package manifest; its one placeholder is the Executable attribute.
extern const char* const APPX_MANIFEST_TEMPLATE;

// VALUE ready to stand between single quotes in a PowerShell text: every
// character PowerShell reads as a single quote (' and U+2018 to U+201B) is
// doubled, so no value can end the quoted text.
std::string powershell_quoted_content(std::string_view value);

// VALUE ready to stand in an XML attribute or text (& < > " ' as entities;
// control characters XML cannot carry become U+FFFD).
std::string xml_escaped(std::string_view value);

// TEMPLATE with each "{}" replaced by the next of VALUES, in order.
std::string fill(std::string_view templ, std::initializer_list<std::string_view> values);

}  // namespace quillet::shell_integration
