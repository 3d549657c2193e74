#pragma once
// SHA-256 over OpenSSL's EVP interface, fed incrementally (a file piece by
// piece) and finished as 64 lower-case hex digits.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace quillet {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // A second hasher that has been fed the same bytes (to go back to later).
  Sha256 copy() const;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);
  // The digest of everything fed so far, as 64 lower-case hex digits; the
  // hasher then starts over, empty.
  std::string finish_hex();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

// One-shot digests as lower-case hex.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace quillet
