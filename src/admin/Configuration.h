#pragma once
// Where the program finds its configuration and what it reads there.
#include <cstdint>
#include <string>
#include <string_view>

#include "BuildConfig.h"
#include "base/Switch.h"
#include "base/WholeNumber.h"
#include "platform/AsciiText.h"

namespace nemvo {

// The one configuration file, at a fixed path chosen when the program is built.
inline constexpr const char* ConfigFilePath = build::ConfigPath;

// The section that holds both keys the program reads.
inline constexpr const char* ConfigSection = "Nemvo.FrameWork";
// The support database users log into ("server:path"); read on every request.
inline constexpr const char* DBSuporteKey = "DBSuporte";
// The template of the main page; read once the database has accepted a login.
inline constexpr const char* MainHTMLKey = "MainHTML";

// Whole seconds a login may wait for the database server before the visitor
// gets the message page: read on every request, before connecting. 0 leaves
// the wait to the client library (three minutes for a server that accepts
// and never answers); a value that is not a whole number from 0 to
// MaxLoginTimeout gives the default.
inline constexpr const char* LoginTimeoutKey = "LoginTimeout";
inline constexpr int DefaultLoginTimeout = 15;
inline constexpr int MaxLoginTimeout = 3600;

// A whole number from `min` to `max` written as `text` (which the file's
// reader has trimmed); `fallback` for anything else, an empty text included.
inline int64_t WholeNumberSetting(std::string_view text, int64_t fallback, int64_t min, int64_t max) {
  return ParseWholeNumber(text, min, max).value_or(fallback);
}

// An on/off key's value (base/Switch.h): on, the default, unless it says off.
inline bool SwitchSetting(std::string_view text) { return ParseSwitch(text).value_or(true); }

// The bound a LoginTimeout value gives.
inline int LoginTimeoutSeconds(std::string_view text) {
  return int(WholeNumberSetting(text, DefaultLoginTimeout, 0, MaxLoginTimeout));
}

// The login throttle (admin/LoginThrottle.h), read before each login:
// refusals from one client address that reach the database before it must
// wait (0: no throttle), the first wait and its ceiling (each further
// refusal doubles it), and how long after its last refusal a client's
// refusals are forgotten; seconds. The defaults keep one visitor below the
// Firebird server's own guard, which cannot tell the visitors behind the web
// server apart.
inline constexpr const char* LoginFailuresKey = "LoginFailures";
inline constexpr const char* LoginBackoffKey = "LoginBackoff";
inline constexpr const char* LoginBackoffMaxKey = "LoginBackoffMax";
inline constexpr const char* LoginFailureWindowKey = "LoginFailureWindow";
inline constexpr int64_t DefaultLoginFailures = 3;
inline constexpr int64_t DefaultLoginBackoff = 10;
inline constexpr int64_t DefaultLoginBackoffMax = 600;
inline constexpr int64_t DefaultLoginFailureWindow = 900;
// The most LoginFailures, and of each of the three times.
inline constexpr int64_t MaxLoginFailures = 1000;
inline constexpr int64_t MaxLoginSeconds = 7 * 86400;
// Off lets clients with refusals try while the database server's own guard
// would hold a failing login (admin/LoginThrottleTable.h); on by default.
inline constexpr const char* LoginServerGuardKey = "LoginServerGuard";
// Refusals of all the clients of one IPv6 /48 before the network waits as
// one client would (0: no such limit).
inline constexpr const char* LoginNetworkFailuresKey = "LoginNetworkFailures";
inline constexpr int64_t DefaultLoginNetworkFailures = 12;
inline constexpr int64_t MaxLoginNetworkFailures = 100000;
// Whole seconds a login may wait for the database while the server would
// hold a failure (admin/LoginThrottleTable.h): a right password is never
// held, a held failure would pin the process answering it for 8 s. 0: the
// login's usual LoginTimeout. Right logins took up to 1.3 s on a loaded
// 2-processor machine (bench/login_door.sh): a shorter default would cut
// some of them off.
inline constexpr const char* LoginHoldTimeoutKey = "LoginHoldTimeout";
inline constexpr int64_t DefaultLoginHoldTimeout = 2;
// Device cookies (admin/DeviceCookie.h): off unless LoginCookies is set to
// anything but an off word (0, off, no, false); the key's file (by default "device-key" in the account's
// state directory) and the cookie's lifetime in days.
inline constexpr const char* LoginCookiesKey = "LoginCookies";
inline constexpr const char* LoginCookieKeyFileKey = "LoginCookieKeyFile";
inline constexpr const char* LoginCookieDaysKey = "LoginCookieDays";
inline constexpr int64_t DefaultLoginCookieDays = 90;
inline constexpr int64_t MaxLoginCookieDays = 3650;
// Where the throttle keeps its record; by default a file in a directory of
// the account's own (admin/LoginThrottle.h).
inline constexpr const char* LoginStateFileKey = "LoginStateFile";
// Off turns off the line each login attempt writes to the web server's error
// log (admin/LoginLog.h); on by default.
inline constexpr const char* LoginLogKey = "LoginLog";

// The SQL trace channel (db/TraceAccess.h), read on every request before
// the login: off switches tracing off (no channel object is then made);
// SQLTraceGroup names the group whose members alone may read and write the
// channel (its objects then 0660, of that group). An empty SQLTraceGroup
// opens it to every account; without the key the build's default holds
// (NEMVO_TRACE_GROUP, none unless the build named one).
inline constexpr const char* SQLTraceKey = "SQLTrace";
inline constexpr const char* SQLTraceGroupKey = "SQLTraceGroup";
// What ReadString gives for a key that is not there (a value never has a
// line break).
inline constexpr const char* AbsentValue = "\n";

// The root address of the public web server (admin/PublicWebServerAddress.h)
// for the message page's icons and back link, read on every request; the
// build's when absent, empty or not such an address.
inline constexpr const char* PublicWebServerKey = "PublicWebServer";

// The arithmetic of a FastCGI worker's logins (platform/ModularPower.h),
// read when a worker starts: "library" (or anything but "libcrypto" or
// nothing) leaves it all to the client library's own; libcrypto otherwise,
// when its known-answer test passes. The command line's --login-arithmetic,
// when given, goes first.
inline constexpr const char* LoginArithmeticKey = "LoginArithmetic";
inline bool LoginArithmeticIsLibrary(std::string_view value) {
  return !value.empty() && !platform::AsciiSameText(value, "libcrypto");
}

// The support database when the file names none: the LAN database server
// chosen at build time, and the database's path on that server.
inline std::string DefaultDBSuporte() { return std::string(build::DBServer) + ":D:\\Nemvo\\Dados\\NEMVOSUPORTE.FDB"; }

}  // namespace nemvo
