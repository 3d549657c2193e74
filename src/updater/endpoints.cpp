#include "updater/endpoints.h"

#include <cstdlib>

namespace quillet::updater {
namespace {

// The maker's service and a probe host. The names are reserved ones that never
// resolve, so a build that is not pointed at a service sends nothing anywhere.
constexpr const char* kUpdateService = "https://updates.corvantel.example";
constexpr const char* kOnlineProbe = "probe.corvantel.example";

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string update_check_url() {
  std::string base = env("QUILLET_UPDATE_ENDPOINT").value_or(kUpdateService);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/api/update-check";
}

std::string online_probe_host() { return env("QUILLET_ONLINE_PROBE").value_or(kOnlineProbe); }

std::optional<std::string> ca_file() { return env("QUILLET_CA_FILE"); }

}  // namespace quillet::updater
