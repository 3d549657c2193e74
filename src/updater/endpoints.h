#pragma once
// Where the updater connects. The built-in values can be replaced for tests:
// QUILLET_UPDATE_ENDPOINT (the update service's base address, scheme and host
// with an optional port), QUILLET_ONLINE_PROBE (the connectivity probe's host;
// its port stays 443) and QUILLET_CA_FILE (a PEM file of trusted certificate
// authorities used instead of the system's).

#include <optional>
#include <string>

namespace quillet::updater {

// The update check's full address: "<base>/api/update-check".
std::string update_check_url();
// The host the connectivity probe connects to on port 443.
std::string online_probe_host();
// The certificate authorities to trust instead of the system's, if set.
std::optional<std::string> ca_file();

}  // namespace quillet::updater
