# Writes OUT, a C++ source holding the package logos from INPUT_DIR as byte
# arrays, in the order the package writes them. Run at build time by
# CMakeLists.txt whenever a logo changes.
set(logos Square150x150Logo:150 Square44x44Logo:44 StoreLogo:50 Square310x310Logo:310 Square71x71Logo:71)
set(arrays "")
set(table "")
set(index 0)
foreach(entry IN LISTS logos)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 pixels)
  file(READ "${INPUT_DIR}/${name}.png" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const uint8_t logo${index}[] = {${bytes}};\n")
  string(APPEND table "    {\"${name}.png\", ${pixels}, logo${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from icons/package by embed_logos.cmake.
#include \"shell_integration/package_logos.h\"

namespace quillet::shell_integration {
namespace {
${arrays}const PackageLogo kLogos[] = {
${table}};
}  // namespace

std::span<const PackageLogo> package_logos() { return kLogos; }

}  // namespace quillet::shell_integration
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
