#pragma once
// Device cookies: an accepted login's answer carries a cookie that proves
// "this browser logged in as this user before", so that its later logins
// are told apart from a guesser's, whatever address they come from (the
// login throttle counts such a browser's failures against its cookie alone,
// LoginThrottleTable.h).
//
// The cookie holds the user name, the time it was issued (wall clock) and a
// random value, signed with HMAC-SHA-256 under a key of the site's own:
//
//   nemvoweb_device=1.USER.ISSUED.RANDOM.MAC
//
// USER and MAC in unpadded base64url, ISSUED in decimal seconds, RANDOM 32
// hex digits; the random value names the browser to the throttle. A cookie
// that fails its check (another key, another name, expired, malformed) is
// ignored, never an error.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nemvo {

class TIniFile;

inline constexpr std::string_view DeviceCookieName = "nemvoweb_device";
// Bytes of a key the program makes.
inline constexpr size_t DeviceKeySize = 32;

struct TDeviceCookieSettings {
  bool on = false;
  // The key's file; the account's state directory's "device-key" when the
  // configuration names none.
  std::string keyFile;
  bool keyFileByDefault = true;
  int64_t lifetime = 90 * 86400;  // seconds
};

// Off unless the configuration turns them on.
TDeviceCookieSettings ReadDeviceCookieSettings(TIniFile& config);

// The cookie's value for `user`, issued at `issued` with the random value
// `random` (32 hex digits), under `key`; empty when libcrypto cannot sign.
std::string DeviceCookieValue(std::string_view key, std::string_view user, int64_t issued, std::string_view random);

// The random value of the first cookie in a request's Cookie header that
// holds for `user` at `now` under `key` (the user name compared as the
// database compares names, ASCII letters without regard to case); nullopt
// when there is none.
std::optional<std::string> CheckDeviceCookie(std::string_view key, std::string_view cookieHeader,
                                             std::string_view user, int64_t now, int64_t lifetime);

// The whole "Set-Cookie" header value of a cookie issued now.
std::string DeviceCookieHeader(std::string_view value, std::string_view path, int64_t lifetime, bool secure);

// One login's use of device cookies: the key read (or made) on first need.
class TDeviceCookies {
 public:
  using TWarn = std::function<void(const std::string&)>;
  TDeviceCookies(TDeviceCookieSettings settings, TWarn warn);

  // The browser's identity when the request's Cookie header holds a valid
  // cookie for `user`. Without such a cookie nothing is loaded.
  std::optional<std::string> Check(std::string_view cookieHeader, std::string_view user);
  // The Set-Cookie header value for an accepted login of `user`, on the
  // program's path `path`; empty when none can be made (said through warn).
  std::string Issue(std::string_view user, std::string_view path, bool secure);

 private:
  // The key, or null (said once through warn).
  const std::string* Key();

  TDeviceCookieSettings fSettings;
  TWarn fWarn;
  std::optional<std::string> fKey;
  bool fTried = false;
};

}  // namespace nemvo
