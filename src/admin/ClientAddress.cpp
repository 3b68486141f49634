#include "admin/ClientAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace nemvo {

namespace {

// The one key byte a /48 key has and no other key: a /64 key ends in eight
// zero bytes, an IPv4 key in the address itself after 0xffff.
constexpr uint8_t kNetworkTag = 48;

enum class Kind { None, IPv4, Whole, Slash64 };

struct Parsed {
  Kind kind = Kind::None;
  uint8_t bytes[16] = {};
};

bool Zero(const uint8_t* bytes, size_t count) {
  return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0; });
}

Parsed Parse(std::string_view remoteAddr) {
  Parsed p;
  // An address is at most 45 characters; anything longer is none.
  if (remoteAddr.empty() || remoteAddr.size() > 64) return p;
  const std::string text(remoteAddr.substr(0, remoteAddr.find('%')));
  if (inet_pton(AF_INET, text.c_str(), p.bytes + 12) == 1) {
    p.kind = Kind::IPv4;
    return p;
  }
  if (inet_pton(AF_INET6, text.c_str(), p.bytes) != 1) return p;
  const uint8_t* b = p.bytes;
  auto ipv4 = [&](const uint8_t* at, uint8_t flip) {
    uint8_t v4[4];
    for (int i = 0; i < 4; ++i) v4[i] = uint8_t(at[i] ^ flip);
    std::memset(p.bytes, 0, sizeof p.bytes);
    std::memcpy(p.bytes + 12, v4, 4);
    p.kind = Kind::IPv4;
  };
  if (Zero(b, 10) && b[10] == 0xff && b[11] == 0xff) {
    ipv4(b + 12, 0);  // IPv4-mapped
  } else if (Zero(b, 12)) {
    // IPv4-compatible; the unspecified address and the loopback are no
    // IPv4 client's, and stand for themselves.
    if (Zero(b + 12, 3) && b[15] <= 1)
      p.kind = Kind::Whole;
    else
      ipv4(b + 12, 0);
  } else if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && Zero(b + 4, 8)) {
    ipv4(b + 12, 0);  // NAT64's well-known prefix, 64:ff9b::/96
  } else if (b[0] == 0x20 && b[1] == 0x02) {
    ipv4(b + 2, 0);  // 6to4, 2002:AABB:CCDD::/48
  } else if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x00 && b[3] == 0x00) {
    ipv4(b + 12, 0xff);  // Teredo: the client's own address, each bit inverted
  } else if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) {
    p.kind = Kind::Whole;  // link-local: every machine of every link shares fe80::/64
  } else {
    std::fill(p.bytes + 8, p.bytes + 16, uint8_t(0));
    p.kind = Kind::Slash64;
  }
  return p;
}

}  // namespace

std::optional<TClientKey> ClientKey(std::string_view remoteAddr) {
  Parsed p = Parse(remoteAddr);
  if (p.kind == Kind::None) return std::nullopt;
  if (p.kind == Kind::IPv4) p.bytes[10] = p.bytes[11] = 0xff;
  TClientKey key;
  std::memcpy(key.data(), p.bytes, key.size());
  return key;
}

std::optional<TClientKey> NetworkKey(std::string_view remoteAddr) {
  const Parsed p = Parse(remoteAddr);
  if (p.kind != Kind::Slash64) return std::nullopt;
  TClientKey key{};
  std::memcpy(key.data(), p.bytes, 6);
  key[15] = kNetworkTag;
  return key;
}

std::string NetworkText(const TClientKey& network) {
  uint8_t bytes[16] = {};
  std::memcpy(bytes, network.data(), 6);
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, bytes, text, sizeof text);
  return std::string(text) + "/48";
}

}  // namespace nemvo
