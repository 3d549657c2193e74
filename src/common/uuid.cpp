/*
 * Makes random version-4 UUID text and checks the UUID shape. random_bytes fills the buffer from
 * getrandom, looping over short reads and EINTR. On any other error, OpenSSL's RAND_bytes refills
 * the whole buffer.
 */
#include "common/uuid.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace quillet {

namespace {

void random_bytes(std::uint8_t* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r < 0 && errno != EINTR) {
      // No getrandom: the crypto library's generator is the other safe source.
      if (RAND_bytes(out, static_cast<int>(n)) != 1) std::abort();
      return;
    }
  }
}

}  // namespace

std::string new_uuid_v4() {
  std::uint8_t b[16];
  random_bytes(b, sizeof b);
  // The top nibble of byte 6 becomes 4 and the top two bits of byte 8 become 10, so the first
  // digit of the fourth group is 8, 9, a or b.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36 characters
    // in all, matching the hyphen positions is_uuid_text checks.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace quillet
