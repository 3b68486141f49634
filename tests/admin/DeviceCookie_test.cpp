/*
 * Tests the device cookie: DeviceCookieValue signs a user name, an issue time and a random
 * identity with a site key. CheckDeviceCookie finds the cookie in a Cookie header and gives the
 * identity back only for the same user, the same key and an unaltered value inside its lifetime.
 * DeviceCookieHeader builds the attribute string that sets it. The tests check acceptance, a table
 * of refusals, the header's attributes with unusable paths, and that any user name survives
 * encoding.
 */
#include "admin/DeviceCookie.h"

#include <gtest/gtest.h>

#include <string>

namespace nemvo {
namespace {

const std::string kKey(32, 'k');
const std::string kRandom = "0123456789abcdef0123456789abcdef";
// Issue time in seconds; checks run a day later unless a row says otherwise.
constexpr int64_t kIssued = 1'800'000'000;
constexpr int64_t kDay = 86400;

// The lifetime is fixed at 90 days, so each row changes only the header, user, clock or key.
std::optional<std::string> Check(const std::string& header, const std::string& user = "admin",
                                 int64_t now = kIssued + kDay, const std::string& key = kKey) {
  return CheckDeviceCookie(key, header, user, now, 90 * kDay);
}

TEST(DeviceCookie, HoldsForItsUserUntilItExpires) {
  // Issued to "Admin" but checked as "admin" in Check, so the user comparison ignores letter case.
  const std::string value = DeviceCookieValue(kKey, "Admin", kIssued, kRandom);
  ASSERT_FALSE(value.empty()) << "libcrypto's HMAC-SHA-256";
  const std::string cookie = std::string(DeviceCookieName) + "=" + value;
  EXPECT_EQ(Check(cookie), kRandom) << "a name's letter case is the database's";
  EXPECT_EQ(Check("theme=dark; " + cookie + "; lang=pt"), kRandom);
  // A browser may hold an older cookie besides: any that holds will do.
  EXPECT_EQ(Check(std::string(DeviceCookieName) + "=1.x.y.z.w; " + cookie), kRandom);
  // One second before 90 days still holds, while the "expired" row at exactly 90 days is refused:
  // the lifetime excludes its end.
  EXPECT_EQ(Check(cookie, "admin", kIssued + 90 * kDay - 1), kRandom);

  struct Row {
    const char* name;
    std::string header;
    std::string user;
    int64_t now;
    std::string key;
  };
  // Swaps the character at `at` for 'A', or for 'B' when it already was 'A', so the copy always
  // differs in that one place.
  auto tampered = [&](size_t at) {
    std::string t = cookie;
    t[at] = t[at] == 'A' ? 'B' : 'A';
    return t;
  };
  // Offset of the value's first character, just past "name=".
  const size_t valueAt = DeviceCookieName.size() + 1;
  const Row rows[] = {
      {"another user", cookie, "other", kIssued, kKey},
      {"a user whose name it starts", cookie, "admi", kIssued, kKey},
      {"expired", cookie, "admin", kIssued + 90 * kDay, kKey},
      {"issued ahead of the clock", cookie, "admin", kIssued - 3600, kKey},
      {"another site's key", cookie, "admin", kIssued, std::string(32, 'x')},
      {"the name changed", tampered(valueAt + 3), "admin", kIssued, kKey},
      {"the time changed", std::string(DeviceCookieName) + "=" + value.substr(0, value.find('.', 2) + 1) + "1" +
                               value.substr(value.find('.', 2) + 1), "admin", kIssued, kKey},
      {"the MAC changed", tampered(cookie.size() - 3), "admin", kIssued, kKey},
      {"the MAC cut short", cookie.substr(0, cookie.size() - 1), "admin", kIssued, kKey},
      {"another cookie's name", "nemvoweb_devicex=" + value, "admin", kIssued, kKey},
      {"empty", "", "admin", kIssued, kKey},
      {"fields missing", std::string(DeviceCookieName) + "=1.YWRtaW4", "admin", kIssued, kKey},
      {"another version", std::string(DeviceCookieName) + "=2" + value.substr(1), "admin", kIssued, kKey},
      {"a header far too long", cookie + "; x=" + std::string(20000, 'a'), "admin", kIssued, kKey},
  };
  // Every row must yield nullopt: no identity for a cookie that does not hold.
  for (const Row& row : rows) EXPECT_FALSE(Check(row.header, row.user, row.now, row.key)) << row.name;
}

TEST(DeviceCookie, TheHeaderKeepsItToTheProgramAndThisSite) {
  // Max-Age is the lifetime in seconds: 90 × 86400 = 7776000.
  EXPECT_EQ(DeviceCookieHeader("1.x", "/cgi-bin/nemvoweb", 90 * kDay, false),
            "nemvoweb_device=1.x; Path=/cgi-bin/nemvoweb; Max-Age=7776000; HttpOnly; SameSite=Strict");
  // The last argument adds the Secure attribute.
  EXPECT_EQ(DeviceCookieHeader("1.x", "/cgi-bin/nemvoweb", kDay, true),
            "nemvoweb_device=1.x; Path=/cgi-bin/nemvoweb; Max-Age=86400; HttpOnly; SameSite=Strict; Secure");
  // A path with anything a header or an attribute reads otherwise: the root.
  for (const char* path : {"", "relative", "/a; Domain=evil.example", "/a b", "/a\r\nX: y"})
    EXPECT_EQ(DeviceCookieHeader("1.x", path, kDay, false),
              "nemvoweb_device=1.x; Path=/; Max-Age=86400; HttpOnly; SameSite=Strict")
        << path;
}

TEST(DeviceCookie, AnyUserNameTravelsWhole) {
  // Bytes a cookie could not carry as they are: ISO-8859-1, separators.
  for (const std::string& user : {std::string("Jos\xE9"), std::string("a;b=c d"), std::string("x"), std::string(64, 'u')}) {
    const std::string value = DeviceCookieValue(kKey, user, kIssued, kRandom);
    // The value may hold only letters, digits, '.', '-' and '_', so the user's bytes must be
    // encoded, not copied.
    for (char c : value) EXPECT_TRUE(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') << user;
    EXPECT_EQ(Check(std::string(DeviceCookieName) + "=" + value, user), kRandom) << user;
  }
}

}  // namespace
}  // namespace nemvo
