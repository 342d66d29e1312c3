// The primitives over OpenSSL's libcrypto (EVP). The only file of the layer that sees OpenSSL: a
// different backend replaces this one.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

#include "crypto/backend.h"

namespace kvx {

namespace {

// Any value other than kSha1 selects SHA-256, the same choice digest_size makes.
const EVP_MD* evp_md(HashAlg alg) {
  return alg == HashAlg::kSha1 ? EVP_sha1() : EVP_sha256();
}

}  // namespace

// ok is a failure flag that stays set: once it is false, update does nothing and finish reports
// false until a fresh init succeeds.
struct Digest::Backend {
  EVP_MD_CTX* ctx = nullptr;
  bool ok = false;
};

Digest::Digest(HashAlg alg) : alg_(alg), backend_(new Backend) {
  backend_->ctx = EVP_MD_CTX_new();
  backend_->ok =
      backend_->ctx != nullptr && EVP_DigestInit_ex(backend_->ctx, evp_md(alg), nullptr) == 1;
}

Digest::~Digest() {
  EVP_MD_CTX_free(backend_->ctx);
  delete backend_;
}

void Digest::update(std::span<const uint8_t> data) {
  // Empty spans skip the call altogether.
  if (backend_->ok && !data.empty()) {
    backend_->ok = EVP_DigestUpdate(backend_->ctx, data.data(), data.size()) == 1;
  }
}

bool Digest::finish(std::span<uint8_t> out) {
  unsigned int n = 0;
  // The size is checked before the final call, so a short out is never written to.
  const bool ok = backend_->ok && out.size() >= digest_size(alg_) &&
                  EVP_DigestFinal_ex(backend_->ctx, out.data(), &n) == 1;
  // The context is re-initialised whatever the outcome, so the object can be used again after
  // finish(), even after a failed round.
  backend_->ok =
      backend_->ctx != nullptr && EVP_DigestInit_ex(backend_->ctx, evp_md(alg_), nullptr) == 1;
  return ok && n == digest_size(alg_);
}

size_t hmac(HashAlg alg, std::span<const uint8_t> key, std::span<const uint8_t> data,
            std::span<uint8_t> out) {
  std::array<uint8_t, kMaxDigestSize> full{};
  unsigned int n = 0;
  // A zero-length key still needs a valid pointer.
  static const uint8_t kNoKey = 0;
  // The key length is passed as an int, and an empty key gets a real pointer with length 0.
  if (HMAC(evp_md(alg), key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()),
           data.data(), data.size(), full.data(), &n) == nullptr) {
    return 0;
  }
  // The result is cut to the caller's room. For example, 32 bytes wanted with SHA-1 gives 20.
  const size_t wanted = std::min<size_t>(out.size(), n);
  std::copy_n(full.begin(), wanted, out.begin());
  return wanted;
}

namespace crypto_backend {

bool digest(HashAlg alg, std::span<const uint8_t> data, std::span<uint8_t> out) {
  unsigned int n = 0;
  // out is expected to hold exactly digest_size(alg) bytes, and the length written must match it.
  return EVP_Digest(data.data(), data.size(), out.data(), &n, evp_md(alg), nullptr) == 1 &&
         n == out.size();
}

bool aes128_cbc(bool encrypt, std::span<const uint8_t, kAes128KeySize> key,
                std::span<const uint8_t, kAesBlockSize> iv, std::span<const uint8_t> in,
                std::span<uint8_t> out) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  int n = 0, tail = 0;
  // With padding off, Final adds no block of its own, so n + tail must equal the input length. The
  // input length is passed as an int.
  const bool ok =
      EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) ==
          1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
      EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
      EVP_CipherFinal_ex(ctx, out.data() + n, &tail) == 1 &&
      static_cast<size_t>(n + tail) == in.size();
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

}  // namespace crypto_backend

}  // namespace kvx
