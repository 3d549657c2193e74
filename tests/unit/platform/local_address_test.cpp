/*
 * Checks two helpers that read network facts. default_route_interface takes a routing table as
 * text, a header line plus tab-separated rows, and returns the interface of the default route it
 * picks. address_of_interface picks an IPv4 address for a named interface from a list.
 */
#include "platform/local_address.h"

#include <gtest/gtest.h>

namespace quillet::platform {
namespace {

constexpr const char* kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

struct RouteCase {
  const char* name;
  std::string rows;
  std::optional<std::string> interface;  // nullopt: an error is expected
};
// Lets gtest print a failing parameter as its case name rather than as raw bytes.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

// The generator at the end of INSTANTIATE_TEST_SUITE_P turns each case into one test named by its
// name field, so names must be unique and use only letters, digits and underscores.
class DefaultRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(DefaultRoute, PicksInterface) {
  // kHeader is a const char*, so adding the std::string rows builds the full table text with the
  // header first.
  auto got = default_route_interface(kHeader + GetParam().rows);
  if (GetParam().interface) {
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, *GetParam().interface);
  } else {
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "No default route found");
  }
}

// Metric is the seventh field: in lowest_metric_wins wlan0 has 600 and eth1 has 100, so eth1 is
// picked. In malformed_rows_ignored, the one-field line, the two-field line and the row whose
// destination is XYZ are all passed over, and the last row is still read without a final newline.
INSTANTIATE_TEST_SUITE_P(
    Tables, DefaultRoute,
    ::testing::Values(
        RouteCase{"gateway_route",
                  "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                  "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
                  "eth0"},
        // A default route straight on the link, as in the lab.
        RouteCase{"device_route", "eth0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n",
                  "eth0"},
        RouteCase{"lowest_metric_wins",
                  "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                  "eth1\t00000000\t010011AC\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
                  "eth1"},
        RouteCase{"route_down_skipped",
                  "eth1\t00000000\t010011AC\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"
                  "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
                  "wlan0"},
        // A prohibit/unreachable default route leads nowhere.
        RouteCase{"reject_route_skipped",
                  "lo\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n", std::nullopt},
        RouteCase{"only_subnet_routes",
                  "eth0\t0000000A\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n", std::nullopt},
        // Destination 0 with a non-zero mask is not a default route.
        RouteCase{"zero_destination_with_mask",
                  "eth0\t00000000\t00000000\t0001\t0\t0\t0\t00000080\t0\t0\t0\n", std::nullopt},
        RouteCase{"malformed_rows_ignored",
                  "garbage\nshort\t00000000\n"
                  "eth0\tXYZ\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
                  "eth2\t00000000\t00000000\t0001\t0\t0\t5\t00000000\t0\t0\t0",
                  "eth2"},
        RouteCase{"empty_table", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InterfaceAddress, FirstIpv4OfTheInterface) {
  std::vector<InterfaceAddress> list = {
      {"lo", "127.0.0.1"}, {"eth0", "10.77.0.3"}, {"eth0", "10.99.0.1"}, {"eth1", "192.168.1.2"}};
  auto got = address_of_interface("eth0", list);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "10.77.0.3");

  auto missing = address_of_interface("wlan0", list);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No IPv4 address on interface wlan0");
}

}  // namespace
}  // namespace quillet::platform
