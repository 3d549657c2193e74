/*
 * Checks that each front-end record type writes its JSON text byte for byte. Each record writes
 * its keys in a fixed order, unset optional fields come out as null, and lists of records come out
 * as arrays. A progress record can also become a generic JSON value, whose sorted writer orders
 * the keys by bytes. A table of cases checks that the percentage helper stays inside the cap it is
 * given and never wraps.
 */
#include "records/front_end_records.h"

#include <gtest/gtest.h>

namespace quillet::records {
namespace {

TEST(FrontEndRecords, DeviceInfoIsWrittenWithSevenKeysAndNoLastSeen) {
  // Eight values are given but only seven keys are expected, so the last value is never written.
  DeviceInfo d{"id-1", "PC", "Desktop", "10.0.0.2", 45821, "windows", "Unknown MAC", 1700000000};
  EXPECT_EQ(to_json_text(d),
            R"({"id":"id-1","name":"PC","platform":"Desktop","ip":"10.0.0.2","port":45821,)"
            R"("os":"windows","mac":"Unknown MAC"})");
}

TEST(FrontEndRecords, TransferSessionWritesAbsentFieldsAsNull) {
  // The five trailing empty braces leave every optional field unset, and each one is expected as
  // null, in the same order the fields are declared.
  TransferSession s{"t1", "PC", "Sent", "2024-01-02 10:00", 2, "completed", {}, {}, {}, {}, {}};
  EXPECT_EQ(to_json_text(s),
            R"({"id":"t1","target_device":"PC","direction":"Sent","timestamp":"2024-01-02 10:00",)"
            R"("total_files":2,"status":"completed","device_ip":null,"device_mac":null,)"
            R"("device_name":null,"total_size":null,"first_filename":null})");
  s.device_ip = "10.0.0.2";
  s.device_mac = "m";
  s.device_name = "n";
  // The size is set below zero on purpose, so the test also covers a negative value.
  s.total_size = -5;  // a negative size from the history keeps its sign
  s.first_filename = "a.txt";
  // A negative file count is also written as given, which shows the count is signed and is not
  // clamped on output.
  s.total_files = -1;
  EXPECT_EQ(to_json_text(s),
            R"({"id":"t1","target_device":"PC","direction":"Sent","timestamp":"2024-01-02 10:00",)"
            R"("total_files":-1,"status":"completed","device_ip":"10.0.0.2","device_mac":"m",)"
            R"("device_name":"n","total_size":-5,"first_filename":"a.txt"})");
}

TEST(FrontEndRecords, FileRecordEndsWithNullPathAndDuration) {
  FileRecord f{"f1", "t1", "a.txt", -1, "completed", {}, {}};
  EXPECT_EQ(to_json_text(f),
            R"({"id":"f1","transfer_id":"t1","filename":"a.txt","size":-1,"status":"completed",)"
            R"("path":null,"duration":null})");
  // In C++ this is one backslash per separator, and the JSON text must double each one when it
  // escapes it.
  f.path = "C:\\Users\\a.txt";
  f.duration = "1.2s";
  EXPECT_EQ(to_json_text(f),
            R"({"id":"f1","transfer_id":"t1","filename":"a.txt","size":-1,"status":"completed",)"
            R"("path":"C:\\Users\\a.txt","duration":"1.2s"})");
}

TEST(FrontEndRecords, ProgressIsAnObjectOrNull) {
  EXPECT_EQ(to_json_text(std::optional<TransferProgress>()), "null");
  // The filename holds a quote and a newline, which must come out as \" and \n both in the record
  // text and in the generic value.
  TransferProgress p{"a \"b\"\n.txt", 100, "receiving", 10, 10, "1.0 MB/s", "0s"};
  const std::string object =
      R"({"filename":"a \"b\"\n.txt","pct":100,"direction":"receiving","transferred_bytes":10,)"
      R"("total_bytes":10,"speed":"1.0 MB/s","eta":"0s"})";
  EXPECT_EQ(to_json_text(p), object);
  EXPECT_EQ(to_json_text(std::optional<TransferProgress>(p)), object);
  // The event payload is a generic value: keys in ascending byte order.
  EXPECT_EQ(json::to_string_sorted(to_value(p)),
            R"({"direction":"receiving","eta":"0s","filename":"a \"b\"\n.txt","pct":100,)"
            R"("speed":"1.0 MB/s","total_bytes":10,"transferred_bytes":10})");
}

TEST(FrontEndRecords, ListsAndStats) {
  EXPECT_EQ(to_json_text(std::vector<DeviceInfo>{}), "[]");
  EXPECT_EQ(to_json_text(std::vector<TransferSession>{}), "[]");
  EXPECT_EQ(to_json_text(std::vector<FileRecord>{}), "[]");
  EXPECT_EQ(to_json_text(LifetimeStats{}), R"({"files_sent":0,"files_received":0})");
  // Two default devices still write every key, with empty strings and port 0, so nothing is
  // skipped. The Cyrillic and emoji name passes through as raw UTF-8.
  std::vector<DeviceInfo> two(2);
  two[0].name = "Привет 😀";
  two[1].port = 1;
  EXPECT_EQ(to_json_text(two),
            R"([{"id":"","name":"Привет 😀","platform":"","ip":"","port":0,"os":"","mac":""},)"
            R"({"id":"","name":"","platform":"","ip":"","port":1,"os":"","mac":""}])");
}

TEST(FrontEndRecords, FileListKeepsOfferOrderWithSortedKeys) {
  // The second size is the largest u64, which must print in full digits, with no rounding through
  // floating point.
  std::vector<FileMeta> files{{"b.txt", 2}, {"a\\x", 18446744073709551615u}};
  EXPECT_EQ(json::to_string_sorted(file_list_to_json(files)),
            R"([{"name":"b.txt","size":2},{"name":"a\\x","size":18446744073709551615}])");
  EXPECT_EQ(json::to_string_sorted(file_list_to_json({})), "[]");
}

// Each row gives done, size, cap and the expected percentage. Zero size counts as 100 even under
// cap 255. 1/3 floors to 33. 15/10 gives 150 under cap 255 but 100 under cap 100. UINT64_MAX over
// 1 stops at 255 instead of wrapping. A done one below a size of UINT64_MAX is expected as 100.
TEST(FrontEndRecords, ProgressPercentageSaturatesAndNeverWraps) {
  struct Case {
    std::uint64_t done, size;
    std::uint8_t cap, pct;
  } cases[] = {
      {0, 0, 100, 100},      {5, 0, 255, 100},        {0, 10, 100, 0},
      {1, 3, 100, 33},       {10, 10, 100, 100},      {15, 10, 100, 100},
      {15, 10, 255, 150},    {30, 10, 255, 255},      {UINT64_MAX, 1, 255, 255},
      {UINT64_MAX - 1, UINT64_MAX, 100, 100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(progress_pct(c.done, c.size, c.cap), c.pct) << c.done << "/" << c.size;
}

}  // namespace
}  // namespace quillet::records
