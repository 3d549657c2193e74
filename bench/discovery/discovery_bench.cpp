// Discovery figures and a hands-on mDNS check, for lab nodes only (see run.sh):
//
//   discovery_bench sweep [RUNS]    times RUNS active scans of this node's /24
//   discovery_bench appear [SECS]   starts mDNS discovery and the periodic scan
//                                   and prints how long until the first peer
//                                   is listed
//   discovery_bench announce [SECS] [scan]
//                                   registers this device, browses (with the
//                                   periodic scan when "scan" is given), and
//                                   prints the device list every second
//
// It refuses to run in the machine's own network namespace: it probes every
// host of the local /24 and speaks mDNS.
#include <sys/stat.h>

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "discovery/active_scan.h"
#include "discovery/device_table.h"
#include "discovery/mdns/mdns_discovery.h"
#include "discovery/scan_internal.h"
#include "core/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace quillet;

// A lab node is a named network namespace (ip netns): its handle under
// /run/netns names the same namespace as this process's.
bool in_lab_namespace() {
  struct stat mine {};
  if (::stat("/proc/self/ns/net", &mine) != 0) return false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
    struct stat named {};
    if (::stat(entry.path().c_str(), &named) == 0 && named.st_ino == mine.st_ino &&
        named.st_dev == mine.st_dev) {
      return true;
    }
  }
  return false;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int sweep(int runs) {
  std::vector<double> figures;
  for (int i = 0; i < runs; ++i) {
    asio::io_context io;
    auto started = Clock::now();
    asio::co_spawn(io, discovery::scan::active_scan(), asio::detached);
    io.run();
    figures.push_back(ms_since(started));
    std::printf("sweep %d: %.1f ms, %zu devices listed\n", i + 1, figures.back(),
                discovery::get_nearby_devices().size());
  }
  std::sort(figures.begin(), figures.end());
  std::printf("full sweep of the /24: median %.1f ms, max %.1f ms over %d runs\n",
              figures[figures.size() / 2], figures.back(), runs);
  return 0;
}

int appear(int seconds) {
  auto started = Clock::now();
  discovery::register_device_service();
  quillet::runtime::start();
  discovery::start_periodic_scan();
  while (ms_since(started) < seconds * 1000.0) {
    auto list = discovery::get_nearby_devices();
    if (!list.empty()) {
      std::printf("first peer listed after %.1f ms: %s at %s\n", ms_since(started),
                  list[0].name.c_str(), list[0].ip.c_str());
      discovery::shutdown_mdns();
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::printf("no peer listed within %d s\n", seconds);
  discovery::shutdown_mdns();
  return 1;
}

int announce(int seconds, bool scan) {
  discovery::register_device_service();
  if (scan) {
    quillet::runtime::start();
    discovery::start_periodic_scan();
  }
  auto started = Clock::now();
  while (ms_since(started) < seconds * 1000.0) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto list = discovery::get_nearby_devices();
    std::printf("%.0f s: %zu device(s)\n", ms_since(started) / 1000, list.size());
    for (const auto& d : list) {
      std::printf("  %s | %s | %s:%u | %s | %s | %s\n", d.id.c_str(), d.name.c_str(),
                  d.ip.c_str(), d.port, d.platform.c_str(), d.os.c_str(), d.mac.c_str());
    }
    std::fflush(stdout);
  }
  discovery::shutdown_mdns();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!in_lab_namespace()) {
    std::fprintf(stderr,
                 "discovery_bench: refusing to run in the machine's own network namespace; "
                 "use bench/discovery/run.sh\n");
    return 2;
  }
  std::string mode = argc > 1 ? argv[1] : "sweep";
  int count = argc > 2 ? std::atoi(argv[2]) : 0;
  // The runtime's worker threads run until the process ends: leave without
  // tearing the process-wide values down under them.
  auto finish = [](int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
  };
  if (mode == "sweep") finish(sweep(count > 0 ? count : 5));
  if (mode == "appear") finish(appear(count > 0 ? count : 30));
  if (mode == "announce") {
    finish(announce(count > 0 ? count : 10, argc > 3 && std::string(argv[3]) == "scan"));
  }
  std::fprintf(stderr, "usage: discovery_bench sweep [RUNS] | appear [SECS] | announce [SECS] [scan]\n");
  return 2;
}
