#pragma once
// HMAC-SHA-256 of OpenSSL's libcrypto, loaded at run time (as the login
// arithmetic loads it, ModularPower.h): the program links no crypto library,
// and a process that never signs anything never loads it.
//
// The library is loaded at the first use in a process and kept; a
// known-answer test (RFC 4231) must pass before any result is used. When
// the library is missing, lacks a function or fails the test, there is no
// signer: the caller goes without whatever needed it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace nemvo::platform {

using THmacSha256Digest = std::array<uint8_t, 32>;

class THmacSha256 {
 public:
  // The process's signer, loaded and tested at the first call; null, with
  // the reason in `error`, when there is none (the same on every call).
  static const THmacSha256* Instance(std::string& error);

  // The HMAC of `data` under `key`; false when libcrypto fails.
  bool Sign(std::string_view key, std::string_view data, THmacSha256Digest& digest) const;

  struct Functions;

 private:
  explicit THmacSha256(const Functions* functions) : fFunctions(functions) {}
  const Functions* fFunctions;
};

// Whether two digests are equal, in time that does not depend on where they
// differ.
bool DigestsEqual(const THmacSha256Digest& a, const THmacSha256Digest& b);

}  // namespace nemvo::platform
