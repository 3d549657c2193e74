/*
 * Wraps one OpenSSL digest context per Sha256 object behind a pointer to Ctx, whose destructor
 * frees it. The constructor creates and initializes the context, update feeds bytes, and
 * finish_hex finalizes, hex-encodes and re-initializes, so one hasher can digest several messages
 * in turn.
 */
#include "common/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace quillet {

struct Sha256::Ctx {
  EVP_MD_CTX* md = nullptr;
  ~Ctx() { EVP_MD_CTX_free(md); }
};

namespace {
void init(EVP_MD_CTX* md) {
  // Failing to set up a digest means the crypto library is unusable.
  if (EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1) std::abort();
}
}  // namespace

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {
  ctx_->md = EVP_MD_CTX_new();
  if (!ctx_->md) std::abort();
  init(ctx_->md);
}

Sha256::~Sha256() = default;
// A moved-from hasher holds no context and may only be destroyed or assigned to.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

Sha256 Sha256::copy() const {
  Sha256 out;
  // out already holds an initialized context; the copy replaces its state with this one's.
  if (EVP_MD_CTX_copy_ex(out.ctx_->md, ctx_->md) != 1) std::abort();
  return out;
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size());
}

void Sha256::update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size());
}

std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_->md, digest, &len);
  init(ctx_->md);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(len * 2, '0');
  for (unsigned i = 0; i < len; ++i) {
    // High nibble first: a byte 0xA5 gives "a5"; SHA-256 yields 32 bytes, so 64 digits.
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return out;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish_hex();
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish_hex();
}

}  // namespace quillet
