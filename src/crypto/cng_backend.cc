// The primitives over Windows CNG (bcrypt). The only file of the layer that sees CNG; the
// libcrypto backend is its counterpart on other systems.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "crypto/backend.h"

namespace kvx {

namespace {

// CNG takes ULONG lengths: longer inputs go in pieces (whole AES blocks for the cipher).
constexpr size_t kMostPerCall = std::numeric_limits<ULONG>::max() & ~(kAesBlockSize - 1);

// Opening a provider is costly, and an open one serves any number of threads: each is opened
// once per process and kept open for it.
BCRYPT_ALG_HANDLE open_provider(LPCWSTR algorithm, ULONG flags) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, flags))) {
    return nullptr;
  }
  return handle;
}

BCRYPT_ALG_HANDLE hash_provider(HashAlg alg, bool keyed) {
  // Per process: a provider is opened once and serves every thread and board.
  static const BCRYPT_ALG_HANDLE kSha1 = open_provider(BCRYPT_SHA1_ALGORITHM, 0);
  static const BCRYPT_ALG_HANDLE kSha256 = open_provider(BCRYPT_SHA256_ALGORITHM, 0);
  static const BCRYPT_ALG_HANDLE kHmacSha1 =
      open_provider(BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  static const BCRYPT_ALG_HANDLE kHmacSha256 =
      open_provider(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  if (alg == HashAlg::kSha1) return keyed ? kHmacSha1 : kSha1;
  return keyed ? kHmacSha256 : kSha256;
}

BCRYPT_ALG_HANDLE aes_cbc_provider() {
  static const BCRYPT_ALG_HANDLE kAesCbc = [] {
    BCRYPT_ALG_HANDLE handle = open_provider(BCRYPT_AES_ALGORITHM, 0);
    if (handle == nullptr) return handle;
    static const wchar_t kCbc[] = BCRYPT_CHAIN_MODE_CBC;
    if (!BCRYPT_SUCCESS(BCryptSetProperty(handle, BCRYPT_CHAINING_MODE,
                                          reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(kCbc)),
                                          sizeof(kCbc), 0))) {
      (void)BCryptCloseAlgorithmProvider(handle, 0);
      return BCRYPT_ALG_HANDLE{nullptr};
    }
    return handle;
  }();
  return kAesCbc;
}

// CNG's parameters are not const even where it only reads.
PUCHAR writable(const uint8_t* bytes) {
  return const_cast<PUCHAR>(bytes);
}

BCRYPT_HASH_HANDLE new_hash(HashAlg alg, std::span<const uint8_t> key, bool keyed) {
  const BCRYPT_ALG_HANDLE provider = hash_provider(alg, keyed);
  if (provider == nullptr || key.size() > std::numeric_limits<ULONG>::max()) return nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, writable(key.data()),
                                       static_cast<ULONG>(key.size()), 0))) {
    return nullptr;
  }
  return hash;
}

bool hash_data(BCRYPT_HASH_HANDLE hash, std::span<const uint8_t> data) {
  while (!data.empty()) {
    const size_t n = std::min(data.size(), kMostPerCall);
    if (!BCRYPT_SUCCESS(BCryptHashData(hash, writable(data.data()), static_cast<ULONG>(n), 0))) {
      return false;
    }
    data = data.subspan(n);
  }
  return true;
}

// `out` holds exactly the digest.
bool finish_hash(BCRYPT_HASH_HANDLE hash, std::span<uint8_t> out) {
  return BCRYPT_SUCCESS(BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0));
}

void destroy_hash(BCRYPT_HASH_HANDLE hash) {
  if (hash != nullptr) (void)BCryptDestroyHash(hash);
}

}  // namespace

struct Digest::Backend {
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
};

Digest::Digest(HashAlg alg) : alg_(alg), backend_(new Backend) {
  backend_->hash = new_hash(alg, {}, false);
  backend_->ok = backend_->hash != nullptr;
}

Digest::~Digest() {
  destroy_hash(backend_->hash);
  delete backend_;
}

void Digest::update(std::span<const uint8_t> data) {
  if (backend_->ok) backend_->ok = hash_data(backend_->hash, data);
}

bool Digest::finish(std::span<uint8_t> out) {
  const size_t size = digest_size(alg_);
  const bool ok =
      backend_->ok && out.size() >= size && finish_hash(backend_->hash, out.first(size));
  // A finished CNG hash takes no more data: start over with a new one.
  destroy_hash(backend_->hash);
  backend_->hash = new_hash(alg_, {}, false);
  backend_->ok = backend_->hash != nullptr;
  return ok;
}

size_t hmac(HashAlg alg, std::span<const uint8_t> key, std::span<const uint8_t> data,
            std::span<uint8_t> out) {
  // An empty key pads to the same block as a single zero byte, and CNG wants a key.
  static const uint8_t kNoKey[1] = {0};
  std::array<uint8_t, kMaxDigestSize> full{};
  const size_t size = digest_size(alg);
  const BCRYPT_HASH_HANDLE hash = new_hash(alg, key.empty() ? kNoKey : key, true);
  const bool ok =
      hash != nullptr && hash_data(hash, data) && finish_hash(hash, std::span(full).first(size));
  destroy_hash(hash);
  if (!ok) return 0;
  const size_t wanted = std::min(out.size(), size);
  std::copy_n(full.begin(), wanted, out.begin());
  return wanted;
}

namespace crypto_backend {

bool digest(HashAlg alg, std::span<const uint8_t> data, std::span<uint8_t> out) {
  const BCRYPT_HASH_HANDLE hash = new_hash(alg, {}, false);
  const bool ok = hash != nullptr && hash_data(hash, data) && finish_hash(hash, out);
  destroy_hash(hash);
  return ok;
}

bool aes128_cbc(bool encrypt, std::span<const uint8_t, kAes128KeySize> key,
                std::span<const uint8_t, kAesBlockSize> iv, std::span<const uint8_t> in,
                std::span<uint8_t> out) {
  const BCRYPT_ALG_HANDLE provider = aes_cbc_provider();
  if (provider == nullptr) return false;
  BCRYPT_KEY_HANDLE handle = nullptr;
  if (!BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(provider, &handle, nullptr, 0,
                                                 writable(key.data()), kAes128KeySize, 0))) {
    return false;
  }
  // CNG carries the chain forward in this copy from one piece to the next.
  std::array<uint8_t, kAesBlockSize> chain{};
  std::copy(iv.begin(), iv.end(), chain.begin());
  bool ok = true;
  for (size_t done = 0; ok && done < in.size();) {
    const ULONG n = static_cast<ULONG>(std::min(in.size() - done, kMostPerCall));
    ULONG written = 0;
    const NTSTATUS status =
        encrypt ? BCryptEncrypt(handle, writable(in.data() + done), n, nullptr, chain.data(),
                                kAesBlockSize, out.data() + done, n, &written, 0)
                : BCryptDecrypt(handle, writable(in.data() + done), n, nullptr, chain.data(),
                                kAesBlockSize, out.data() + done, n, &written, 0);
    ok = BCRYPT_SUCCESS(status) && written == n;
    done += n;
  }
  (void)BCryptDestroyKey(handle);
  return ok;
}

}  // namespace crypto_backend

}  // namespace kvx
