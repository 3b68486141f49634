// Which database strings reach a server, and which the client library opens
// itself (with no password checked).
#include "admin/DatabaseLocation.h"

#include <gtest/gtest.h>

namespace nemvo {
namespace {

// One expectation: a database string, and whether NamesDatabaseServer should find a server named
// in it.
TEST(DatabaseLocation, ServerOrNone) {
  struct Line {
    const char* name;
    bool server;
  };
  // A one-letter prefix before the colon is a drive and a longer one is a host, so "D:\\..." is
  // local while "DBServer:D:\\..." is not; xnet, a colon after the first slash and a leading colon
  // also count as no server.
  const Line lines[] = {
      {"db.example:/srv/db/support.fdb", true},
      {"127.0.0.1/3050:/srv/db/support.fdb", true},
      {"localhost:support", true},
      {"[::1]:/srv/db/support.fdb", true},
      {"[2001:db8::1]/3050:support", true},
      {"inet://db.example/support", true},
      {"INET6://[::1]:3050/support", true},
      {"wnet://server/support", true},
      {"\\\\server\\db\\support.fdb", true},
      {"DBServer:D:\\Nemvo\\Dados\\NEMVOSUPORTE.FDB", true},
      {"/srv/db/support.fdb", false},
      {"./support.fdb", false},
      {"support", false},
      {"D:\\Nemvo\\Dados\\NEMVOSUPORTE.FDB", false},
      {"C:/db/support.fdb", false},
      {"xnet://support", false},
      {"/srv/db:weird/support.fdb", false},
      {":support", false},
  };
  // The streamed string tells which row failed.
  for (const Line& line : lines) EXPECT_EQ(NamesDatabaseServer(line.name), line.server) << line.name;
}

}  // namespace
}  // namespace nemvo
