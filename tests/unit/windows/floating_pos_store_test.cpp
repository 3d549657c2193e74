/*
 * Tests FloatingPosStore, which loads and remembers a floating window's position in a JSON file
 * whose path comes from a callback. A load accepts an object with integer x and y, or a
 * two-element array, and rejects anything else without touching the file. Only a successful read
 * is cached. remember updates the cache even when its write fails. write_file_replacing is also
 * tested on its own.
 */
#include "windows/floating_pos_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace quillet::windows {
namespace {

namespace fs = std::filesystem;
using records::WindowPos;

class FloatingPosStoreTest : public ::testing::Test {
 protected:
  // Each test has its own temporary folder, so files never carry over between tests.
  fs::path file() const { return dir_.path() / "Quillet" / "floating_pos.json"; }
  FloatingPosStore store() {
    // The path callback creates the parent folder before returning the path, so remember can write
    // there.
    return FloatingPosStore([this] {
      fs::create_directories(file().parent_path());
      return file();
    });
  }
  void write(const std::string& text) {
    fs::create_directories(file().parent_path());
    // Binary mode keeps the bytes exact, so the comparisons against content() are byte for byte.
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::string content() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Listing the folder shows whether any temporary file was left beside the position file.
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(file().parent_path())) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

  test::TempDir dir_;
};

TEST_F(FloatingPosStoreTest, FileFormsThatArePositions) {
  struct Case {
    const char* text;
    WindowPos expected;
  };
  // White space, any key order and extra keys are allowed, and values may span the whole 32-bit
  // signed range.
  const Case cases[] = {
      {R"({"x":1650,"y":45})", {1650, 45}},
      {R"({"y":20,"x":-5})", {-5, 20}},
      {" \n{ \"x\" : 1 , \"y\" : 2 , \"w\" : [1, {}] }\n", {1, 2}},
      {"[10,-4]", {10, -4}},
      {R"({"x":2147483647,"y":-2147483648})", {2147483647, -2147483648}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write(c.text);
    EXPECT_EQ(store().load(), c.expected);
  }
}

TEST_F(FloatingPosStoreTest, FileFormsThatAreNot) {
  // Each of these is rejected. They include a missing or repeated key, a value outside 32 bits,
  // exponents, decimals, strings, arrays not of two, bare scalars and trailing text.
  const char* cases[] = {
      "",
      "not json",
      R"({"x":1})",
      R"({"x":1,"y":2,"x":3})",
      R"({"x":2147483648,"y":0})",
      R"({"x":0,"y":-2147483649})",
      R"({"x":1e3,"y":0})",
      R"({"x":1.0,"y":0})",
      R"({"x":"1","y":0})",
      R"({"x":99999999999999999999999999,"y":0})",
      "[1]",
      "[1,2,3]",
      "[]",
      "42",
      "null",
      R"({"x":1,"y":2} trailing)",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    write(text);
    EXPECT_EQ(store().load(), std::nullopt);
    // The file stays as it was.
    EXPECT_EQ(content(), text);
  }
}

TEST_F(FloatingPosStoreTest, WhatCannotBeReadIsNoPosition) {
  EXPECT_EQ(store().load(), std::nullopt);  // no file
  fs::create_directories(file());           // a folder in its place
  EXPECT_EQ(store().load(), std::nullopt);
  fs::remove(file());
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);  // would never end
  EXPECT_EQ(store().load(), std::nullopt);
  fs::remove(file());
  // Far larger than any position, even one padded with white space.
  write(R"({"x":1,"y":2})" + std::string(100 * 1024, ' '));
  // A file this large counts as no position even though its leading text is valid.
  EXPECT_EQ(store().load(), std::nullopt);
}

TEST_F(FloatingPosStoreTest, AReadPositionIsCachedAFailedReadIsNot) {
  FloatingPosStore positions = store();
  write("garbage");
  EXPECT_EQ(positions.load(), std::nullopt);
  // Nothing was cached: the next load reads the file again.
  write(R"({"x":7,"y":8})");
  EXPECT_EQ(positions.load(), (WindowPos{7, 8}));
  // From now on the file is not read again.
  write(R"({"x":100,"y":200})");
  EXPECT_EQ(positions.load(), (WindowPos{7, 8}));
  fs::remove(file());
  EXPECT_EQ(positions.load(), (WindowPos{7, 8}));
}

TEST_F(FloatingPosStoreTest, AMoveIsCachedAndWrittenCompactly) {
  FloatingPosStore positions = store();
  write(R"({"x":1,"y":1})");
  ASSERT_TRUE(positions.remember({1750, 26}).ok());
  EXPECT_EQ(content(), R"({"x":1750,"y":26})");
  // That is 17 bytes, with no spaces and no trailing newline.
  EXPECT_EQ(content().size(), 17u);
  EXPECT_EQ(positions.load(), (WindowPos{1750, 26}));
  ASSERT_TRUE(positions.remember({-2147483648, -5}).ok());
  EXPECT_EQ(content(), R"({"x":-2147483648,"y":-5})");
  // A later run reads what was written.
  EXPECT_EQ(store().load(), (WindowPos{-2147483648, -5}));
  // No temporary file is left behind.
  EXPECT_EQ(folder_names(), std::vector<std::string>{"floating_pos.json"});
}

TEST_F(FloatingPosStoreTest, AnUnwritableFolderStillMovesTheCache) {
  // The file's folder is a file: nothing can be written there.
  std::ofstream(dir_.path() / "blocked") << "x";
  FloatingPosStore positions([this] { return dir_.path() / "blocked" / "floating_pos.json"; });
  Status saved = positions.remember({3, 4});
  EXPECT_FALSE(saved.ok());
  // The cache moved even though the save failed.
  EXPECT_EQ(positions.load(), (WindowPos{3, 4}));
}

TEST_F(FloatingPosStoreTest, ReplacingWritesWholeContentAndLeavesNoTemporary) {
  write("old content that is longer than the new");
  // The whole old content goes, with no tail of the longer old text left after the new.
  ASSERT_TRUE(write_file_replacing(file(), "new").ok());
  EXPECT_EQ(content(), "new");
  EXPECT_EQ(folder_names(), std::vector<std::string>{"floating_pos.json"});
  // A missing folder: an error, and nothing appears.
  EXPECT_FALSE(write_file_replacing(dir_.path() / "missing" / "f.json", "x").ok());
  EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
}

}  // namespace
}  // namespace quillet::windows
