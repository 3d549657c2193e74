#pragma once
// The logos of the share-target package, built into the program (PNG, 8 bits
// per channel with alpha), in the order they are written.

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillet::shell_integration {

struct PackageLogo {
  const char* file_name;  // e.g. "Square150x150Logo.png"
  unsigned pixels;        // width and height
  std::span<const uint8_t> png;
};

std::span<const PackageLogo> package_logos();

}  // namespace quillet::shell_integration
