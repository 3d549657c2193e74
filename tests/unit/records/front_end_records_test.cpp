#include "records/front_end_records.h"

#include <gtest/gtest.h>

namespace quillet::records {
namespace {

TEST(FrontEndRecordsSmoke, DeviceInfoHasSevenKeys) {
  DeviceInfo d{"id", "PC", "Desktop", "10.0.0.2", 45821, "windows", "Unknown MAC", 99};
  EXPECT_EQ(to_json_text(d),
            R"({"id":"id","name":"PC","platform":"Desktop","ip":"10.0.0.2","port":45821,"os":"windows","mac":"Unknown MAC"})");
}

}  // namespace
}  // namespace quillet::records
