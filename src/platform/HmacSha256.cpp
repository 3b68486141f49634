/*
 * Loads libcrypto's SHA-256 digest and one-shot HMAC by symbol name and checks them against a
 * known answer. Instance then keeps one signer for the whole process. The result is built once, in
 * a function-local static. Sign calls through the pointers that Functions holds, and those stay
 * owned by the same static as the signer.
 */
#include "platform/HmacSha256.h"

#include <cstring>
#include <memory>

#include "platform/LibraryLoading.h"
#include "platform/ModularPower.h"

namespace nemvo::platform {

// Declared here rather than through OpenSSL's headers: their one-shot HMAC
// carries a deprecation mark in some releases, and nothing else of them is
// needed.
struct THmacSha256::Functions {
  using Digest = const void* (*)();
  using Hmac = unsigned char* (*)(const void* md, const void* key, int keyLength, const unsigned char* data,
                                  size_t dataLength, unsigned char* out, unsigned int* outLength);
  Digest sha256 = nullptr;
  Hmac hmac = nullptr;
};

namespace {

// Copies the bytes of the symbol's address into a function pointer, because standard C++ has no
// portable cast from an object pointer to a function pointer. The static_assert refuses any
// platform where the two sizes differ.
template <typename F>
F As(void* address) {
  F function;
  static_assert(sizeof function == sizeof address);
  std::memcpy(&function, &address, sizeof function);
  return function;
}

// On success both pointers are set and error is empty. On any failure, signer is null and error
// says why, so every Instance call reports the same outcome.
struct Loaded {
  std::unique_ptr<THmacSha256::Functions> functions;
  std::unique_ptr<THmacSha256> signer;
  std::string error;
};

}  // namespace

const THmacSha256* THmacSha256::Instance(std::string& error) {
  // Made once, by whichever thread comes first; kept for the process's life,
  // as the library is (unloading it is never safe while others may use it).
  static const Loaded loaded = [] {
    Loaded l;
    LibraryHandle library = LoadLibraryByName(DefaultCryptoLibrary);
    if (!library) {
      l.error = LastLibraryError();
      return l;
    }
    auto functions = std::make_unique<Functions>();
    functions->sha256 = As<Functions::Digest>(FindEntryPoint(library, "EVP_sha256"));
    functions->hmac = As<Functions::Hmac>(FindEntryPoint(library, "HMAC"));
    if (!functions->sha256 || !functions->hmac) {
      l.error = std::string(DefaultCryptoLibrary) + ": EVP_sha256 or HMAC is missing";
      return l;
    }
    // The signer keeps a raw pointer into functions. Moving the unique_ptr later does not move the
    // object it points to, so that pointer stays valid.
    std::unique_ptr<THmacSha256> signer(new THmacSha256(functions.get()));
    // RFC 4231, test case 2.
    constexpr THmacSha256Digest known = {0x5b, 0xdc, 0xc1, 0x46, 0xbf, 0x60, 0x75, 0x4e, 0x6a, 0x04, 0x24,
                                         0x26, 0x08, 0x95, 0x75, 0xc7, 0x5a, 0x00, 0x3f, 0x08, 0x9d, 0x27,
                                         0x39, 0x83, 0x9d, 0xec, 0x58, 0xb9, 0x64, 0xec, 0x38, 0x43};
    THmacSha256Digest digest{};
    if (!signer->Sign("Jefe", "what do ya want for nothing?", digest) || digest != known) {
      l.error = std::string(DefaultCryptoLibrary) + ": HMAC-SHA-256's result is not the known one";
      return l;
    }
    l.functions = std::move(functions);
    l.signer = std::move(signer);
    return l;
  }();
  error = loaded.error;
  return loaded.signer.get();
}

bool THmacSha256::Sign(std::string_view key, std::string_view data, THmacSha256Digest& digest) const {
  unsigned int length = 0;
  const void* md = fFunctions->sha256();
  // The key's length is handed to libcrypto as an int; capping it at 4096 keeps that conversion in
  // range by refusing longer keys.
  if (!md || key.size() > 4096) return false;
  const unsigned char* out =
      fFunctions->hmac(md, key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), digest.data(), &length);
  // Success means a result pointer came back and exactly 32 bytes were written.
  return out && length == digest.size();
}

bool DigestsEqual(const THmacSha256Digest& a, const THmacSha256Digest& b) {
  uint8_t difference = 0;
  // The loop ORs together the XOR of every byte pair with no early exit, so every byte is always
  // compared.
  for (size_t i = 0; i < a.size(); ++i) difference = uint8_t(difference | (a[i] ^ b[i]));
  return difference == 0;
}

}  // namespace nemvo::platform
