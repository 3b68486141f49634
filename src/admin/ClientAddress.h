#pragma once
// The visitor a login comes from, as the web server names it (REMOTE_ADDR),
// reduced to what one visitor controls: an IPv4 address, or the /64 network
// of an IPv6 address (one subscriber's share: a visitor with an IPv6 network
// has its 2^64 addresses to choose from).
//
// IPv6 addresses that carry an IPv4 address (NAT64, IPv4-compatible, 6to4,
// Teredo) stand for that IPv4 client: keyed by their /64, every client behind
// one NAT64 gateway would be one visitor, and a client with an IPv4 address
// could change its key at will. A link-local address is one machine of the
// link, not a network. Since one holder of IPv6 addresses commonly has a /48
// (65,536 networks of /64), that /48 is a second, coarser key.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nemvo {

using TClientKey = std::array<uint8_t, 16>;

// IPv4 addresses as IPv4-mapped IPv6 ("::ffff:a.b.c.d", written either way);
// an IPv6 address (a zone such as "%eth0" ignored) by its first 64 bits.
// nullopt for anything else: an unset or empty variable, a host name, a
// unix socket's path.
std::optional<TClientKey> ClientKey(std::string_view remoteAddr);

// The /48 an IPv6 client's /64 lies in, for an address whose ClientKey is a
// /64 of a global network; nullopt for IPv4 clients (and IPv6 addresses
// that stand for one), link-local and loopback addresses. Never equal to a
// ClientKey.
std::optional<TClientKey> NetworkKey(std::string_view remoteAddr);

// How a network key is written for the log ("2001:db8:1::/48").
std::string NetworkText(const TClientKey& network);

}  // namespace nemvo
