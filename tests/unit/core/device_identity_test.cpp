/*
 * Checks how the device id is read from, or created in, device_id.txt inside a given folder. The
 * first call writes a fresh version-4 id, and later calls return the stored text trimmed of
 * Unicode white space. Unusable content is replaced. A folder that cannot be written still yields
 * one id for the process, and concurrent first calls agree on one id. The device-name tests cover
 * the environment rule, saving and restoring the real variables around each run.
 */
#include "core/device_identity.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using quillet::core::load_or_create_device_id_in;

namespace {

// Lower-case version-4 form: the third group opens with 4, and the fourth opens with 8, 9, a or b.
const std::regex kUuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& p, const std::string& text) {
  // Writes the text exactly as given, with no line end added. The temporary stream flushes and
  // closes at the end of the statement, before the next call reads the file.
  std::ofstream(p, std::ios::binary) << text;
}

class DeviceIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep folders apart between concurrent runs and between tests.
    // Leftovers from an earlier run are removed before the folder is made fresh.
    dir_ = fs::temp_directory_path() /
           ("quillet-id-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path file() const { return dir_ / "device_id.txt"; }
  fs::path dir_;
};

TEST_F(DeviceIdTest, FirstCallCreatesTheFileAndLaterCallsKeepIt) {
  std::string id = load_or_create_device_id_in(dir_);
  EXPECT_TRUE(std::regex_match(id, kUuid)) << id;
  EXPECT_EQ(slurp(file()), id);  // the id alone, no line end
  EXPECT_EQ(load_or_create_device_id_in(dir_), id);
  EXPECT_EQ(load_or_create_device_id_in(dir_), id);
}

struct StoredCase {
  const char* name;
  std::string content;
  std::string expected;  // empty: a fresh id replaces the content
};

TEST_F(DeviceIdTest, StoredContentIsTrimmedOfUnicodeWhiteSpace) {
  // The cases follow the Unicode White_Space property: U+0085 and the line and paragraph
  // separators are trimmed, while U+200B and U+FEFF are not and stay in the id. Content that is
  // not valid UTF-8, including overlong and surrogate encodings, counts as unusable.
  const StoredCase cases[] = {
      {"spaces and line end", "  my-id\n", "my-id"},
      {"crlf", "abc\r\n", "abc"},
      {"inner space kept", " a b\t", "a b"},
      {"no-break and ideographic spaces", "\u00a0\u3000id\u2003\u0085", "id"},
      {"line and paragraph separators", "\u2028id\u2029", "id"},
      {"zero-width space is not white space", "\u200bid", "\u200bid"},
      {"byte order mark is not white space", "\ufeffid", "\ufeffid"},
      {"any form is accepted", "not a uuid at all", "not a uuid at all"},
      {"only white space", " \t\r\n\u00a0", ""},
      {"empty", "", ""},
      {"invalid UTF-8", "ab\xff\xfe", ""},
      {"overlong encoding", "\xc0\xaf", ""},
      {"encoded surrogate", "\xed\xa0\x80", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(file(), c.content);
    std::string id = load_or_create_device_id_in(dir_);
    // An empty expectation means the stored content was unusable. The call must return a new id
    // and must have written that id over the file.
    if (c.expected.empty()) {
      EXPECT_TRUE(std::regex_match(id, kUuid)) << id;
      EXPECT_EQ(slurp(file()), id);
    } else {
      EXPECT_EQ(id, c.expected);
      EXPECT_EQ(slurp(file()), c.content);  // a usable file is never rewritten
    }
  }
}

TEST_F(DeviceIdTest, UnwritableFileKeepsOneIdForTheProcess) {
  // A folder below a regular file cannot be created or written, even by root.
  write(dir_ / "plain", "x");
  // Since plain is a regular file, the folder below it cannot be created, so the id can only be
  // kept in memory.
  fs::path folder = dir_ / "plain" / "Quillet";
  std::string id = load_or_create_device_id_in(folder);
  EXPECT_TRUE(std::regex_match(id, kUuid)) << id;
  EXPECT_EQ(load_or_create_device_id_in(folder), id);
  EXPECT_EQ(load_or_create_device_id_in(folder), id);

  // Once the file can be written, the kept id is the one stored.
  fs::remove(dir_ / "plain");
  fs::create_directories(folder);
  EXPECT_EQ(load_or_create_device_id_in(folder), id);
  EXPECT_EQ(slurp(folder / "device_id.txt"), id);
}

TEST_F(DeviceIdTest, ConcurrentFirstCallsAgreeOnOneId) {
  constexpr int kThreads = 8;
  // The barrier releases all eight threads together, so their first calls overlap as much as
  // possible.
  std::barrier start(kThreads);
  std::vector<std::string> ids(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      ids[i] = load_or_create_device_id_in(dir_);
    });
  }
  for (auto& t : threads) t.join();
  // Exactly one distinct id across all threads, and it matches what the file holds.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
  EXPECT_EQ(slurp(file()), ids[0]);
}

TEST(Uuid, FreshIdsAreVersionFourAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = quillet::core::new_uuid_v4();
    ASSERT_TRUE(std::regex_match(id, kUuid)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

class DeviceNameTest : public ::testing::Test {
 protected:
  // Saves both variables so each case may set or unset them freely. TearDown puts the real
  // environment back.
  void SetUp() override {
    save("COMPUTERNAME", computer_);
    save("HOSTNAME", host_);
  }
  void TearDown() override {
    restore("COMPUTERNAME", computer_);
    restore("HOSTNAME", host_);
  }
  static void save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = std::getenv(name)) slot = v;
  }
  static void restore(const char* name, const std::optional<std::string>& slot) {
    // A saved value is set again. No saved value means the variable was unset, so it is removed.
    if (slot) ::setenv(name, slot->c_str(), 1);
    else ::unsetenv(name);
  }
  std::optional<std::string> computer_, host_;
};

TEST_F(DeviceNameTest, EnvironmentRule) {
  struct Case {
    const char* name;
    std::optional<std::string> computer, host;
    std::string expected;
  };
  const Case cases[] = {
      {"computer name wins", "OFFICE-PC", "other-host", "OFFICE-PC"},
      {"host name next", std::nullopt, "lab-node", "lab-node"},
      {"neither set", std::nullopt, std::nullopt, "Desktop PC"},
      {"empty computer name is used", "", "lab-node", ""},
      {"value used untrimmed", " Office PC 2 ", std::nullopt, " Office PC 2 "},
      {"invalid UTF-8 counts as unset", "bad\xff", "lab-node", "lab-node"},
      {"both invalid", "\xff", "\xfe", "Desktop PC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // restore also serves as the setter: nullopt unsets the variable.
    restore("COMPUTERNAME", c.computer);
    restore("HOSTNAME", c.host);
    // The cases fix this order: COMPUTERNAME first, then HOSTNAME, then Desktop PC. A variable set
    // to an empty string still counts. A value that is not valid UTF-8 counts as unset. Values are
    // returned untrimmed.
    EXPECT_EQ(quillet::core::get_device_name(), c.expected);
  }
}

}  // namespace
