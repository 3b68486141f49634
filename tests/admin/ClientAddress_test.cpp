#include "admin/ClientAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace nemvo {
namespace {

std::optional<TClientKey> Key(const char* text) { return ClientKey(text); }

TEST(ClientAddress, OneKeyPerVisitor) {
  // The two spellings of one IPv4 address are one visitor.
  ASSERT_TRUE(Key("192.0.2.7"));
  EXPECT_EQ(Key("192.0.2.7"), Key("::ffff:192.0.2.7"));
  EXPECT_NE(Key("192.0.2.7"), Key("192.0.2.8"));
  // An IPv6 subscriber has a /64 of its own: one visitor; another /64 is another.
  EXPECT_EQ(Key("2001:db8:1:2::1"), Key("2001:db8:1:2:ffff:ffff:ffff:ffff"));
  EXPECT_NE(Key("2001:db8:1:2::1"), Key("2001:db8:1:3::1"));
  // No address the throttle could count by.
  for (const char* none : {"", "localhost", "unix:/run/x.sock", "192.0.2.7:443", "1.2.3", "::ffff:1.2.3.4.5"})
    EXPECT_FALSE(Key(none)) << none;
  EXPECT_FALSE(ClientKey(std::string(1000, '1')));
}

TEST(ClientAddress, AddressesThatCarryAnIPv4AddressAreThatClient) {
  struct Row {
    const char* address;
    const char* ipv4;
  };
  const Row rows[] = {
      {"64:ff9b::203.0.113.5", "203.0.113.5"},             // NAT64
      {"64:ff9b::cb00:7105", "203.0.113.5"},                // NAT64, written in hex
      {"::203.0.113.5", "203.0.113.5"},                     // IPv4-compatible
      {"2002:cb00:7105::1", "203.0.113.5"},                 // 6to4
      {"2002:cb00:7105:99::7", "203.0.113.5"},              // 6to4, another of its networks
      {"2001:0:4136:e378:8000:63bf:34ff:8efa", "203.0.113.5"},  // Teredo: the client's address inverted
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Key(row.address), Key(row.ipv4)) << row.address;
    EXPECT_FALSE(NetworkKey(row.address)) << row.address;
  }
  // Two IPv4 clients behind one NAT64 gateway are two visitors.
  EXPECT_NE(Key("64:ff9b::203.0.113.5"), Key("64:ff9b::203.0.113.6"));
  // The loopback is no IPv4 client's, and is not ::203.0.113.5's.
  EXPECT_NE(Key("::1"), Key("::203.0.113.5"));
  EXPECT_NE(Key("::1"), Key("::"));
}

TEST(ClientAddress, LinkLocalAddressesAreOneMachineEach) {
  EXPECT_NE(Key("fe80::1%eth0"), Key("fe80::2"));
  EXPECT_EQ(Key("fe80::1%eth0"), Key("fe80::1"));
  EXPECT_FALSE(NetworkKey("fe80::1"));
}

TEST(ClientAddress, AnIPv6ClientsNetworkIsItsSlash48) {
  ASSERT_TRUE(NetworkKey("2001:db8:1:2::1"));
  EXPECT_EQ(NetworkKey("2001:db8:1:2::1"), NetworkKey("2001:db8:1:ffff::9"));
  EXPECT_NE(NetworkKey("2001:db8:1:2::1"), NetworkKey("2001:db8:2:2::1"));
  EXPECT_EQ(NetworkText(*NetworkKey("2001:db8:1:2::1")), "2001:db8:1::/48");
  // Never any client's key: the /64 at the start of the /48 included.
  EXPECT_NE(NetworkKey("2001:db8:1::1"), Key("2001:db8:1::1"));
  for (const char* none : {"192.0.2.7", "::ffff:192.0.2.7", "::1", "", "x"}) EXPECT_FALSE(NetworkKey(none)) << none;
}

}  // namespace
}  // namespace nemvo
