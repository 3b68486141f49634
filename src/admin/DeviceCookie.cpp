/*
 * Makes and checks signed device cookies and the Set-Cookie header that carries them.
 * DeviceCookieValue joins the version, the base64url user name, the issue time and the random hex
 * with dots, then appends an HMAC-SHA-256 over a fixed context plus those four fields.
 * CheckDeviceCookie walks a Cookie header's pairs and returns the random value of the first pair
 * whose form, name, age and MAC all hold. TDeviceCookies loads its key on first need and remembers
 * the outcome, failure included, so Check and Issue share one attempt per object.
 */
#include "admin/DeviceCookie.h"

#include <sys/random.h>

#include <cerrno>
#include <charconv>
#include <ctime>

#include "admin/Configuration.h"
#include "admin/IniFile.h"
#include "platform/HmacSha256.h"
#include "platform/PrivateDirectory.h"
#include "platform/SecretKeyFile.h"

namespace nemvo {

namespace {

constexpr std::string_view kVersion = "1";
// What the MAC covers ahead of the cookie's fields: a key used for anything
// else one day signs nothing that passes for a cookie.
constexpr std::string_view kContext = "nemvoweb-device.";
// A clock a little behind another front-end's is no reason to refuse.
constexpr int64_t kClockSkew = 300;
// Far beyond any cookie this program makes.
constexpr size_t kMaxCookieHeader = 16384;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Collects bits and emits one character per six, without padding; leftover 2 or 4 bits are shifted
// up to fill a last character. For "ab", 16 bits give two characters plus 4 leftover bits, so
// three characters ("YWI") in all. At most 13 pending bits are ever read, so bits pushed off the
// top of the uint32 do not matter.
std::string Base64Url(std::string_view bytes) {
  std::string text;
  uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      text += kAlphabet[(bits >> count) & 63];
    }
  }
  if (count > 0) text += kAlphabet[(bits << (6 - count)) & 63];
  return text;
}

// Works in reverse: six bits per character, with a byte out whenever eight are pending. Any
// character outside the alphabet, '=' included, gives nullopt.
std::optional<std::string> FromBase64Url(std::string_view text) {
  std::string bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int value;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    else if (c >= '0' && c <= '9') value = c - '0' + 52;
    else if (c == '-') value = 62;
    else if (c == '_') value = 63;
    else return std::nullopt;
    bits = (bits << 6) | uint32_t(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += char((bits >> count) & 0xff);
    }
  }
  // Only the unpadded form this program writes: leftover bits are zero.
  if (count >= 6 || (bits & ((1u << count) - 1)) != 0) return std::nullopt;
  // A single character leaves six bits and is refused; "YWI" leaves two zero bits and gives "ab".
  return bytes;
}

// The lengths must be equal and only ASCII a-z is mapped to upper case; every other byte,
// non-ASCII included, must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// Accepts lower-case hex only, the form RandomHex writes; an empty string passes, so the caller
// checks the length as well.
bool IsHex(std::string_view text) {
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Returns raw digest bytes, or nullopt when no signer is available or signing fails; the error
// text is dropped.
std::optional<std::string> Mac(std::string_view key, std::string_view signedPart) {
  std::string error;
  const platform::THmacSha256* signer = platform::THmacSha256::Instance(error);
  platform::THmacSha256Digest digest{};
  if (!signer || !signer->Sign(key, std::string(kContext).append(signedPart), digest)) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// The random value of one cookie value, when it holds.
std::optional<std::string> CheckValue(std::string_view key, std::string_view value, std::string_view user,
                                      int64_t now, int64_t lifetime) {
  // Splits on the first four dots into exactly five fields, the fifth running to the end. Any
  // further dot lands in the MAC field and fails its decoding; fewer than four dots gives nullopt.
  std::string_view fields[5];
  size_t start = 0;
  for (int i = 0; i < 5; ++i) {
    const size_t dot = i < 4 ? value.find('.', start) : value.size();
    if (dot == std::string_view::npos) return std::nullopt;
    fields[i] = value.substr(start, dot - start);
    start = dot + 1;
  }
  if (fields[0] != kVersion || fields[3].size() != 32 || !IsHex(fields[3])) return std::nullopt;
  const std::optional<std::string> name = FromBase64Url(fields[1]);
  if (!name || !SameName(*name, user)) return std::nullopt;
  int64_t issued = 0;
  const auto [end, ec] = std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), issued);
  // The whole field must be one int64; a trailing character or a value too large is refused.
  if (ec != std::errc() || end != fields[2].data() + fields[2].size() || fields[2].empty()) return std::nullopt;
  // A cookie holds from kClockSkew seconds before its issue time until lifetime seconds after it.
  // With lifetime 86400 and issued 1000, any now from 700 through 87399 passes.
  if (issued > now + kClockSkew || now - issued >= lifetime) return std::nullopt;
  const std::optional<std::string> mac = FromBase64Url(fields[4]);
  // The MAC must decode to exactly the digest's size, so both copies below fit their arrays.
  if (!mac || mac->size() != platform::THmacSha256Digest{}.size()) return std::nullopt;
  // The signed part is the value without its last dot and MAC, the same text DeviceCookieValue
  // signed.
  const std::optional<std::string> expected = Mac(key, value.substr(0, value.size() - fields[4].size() - 1));
  if (!expected) return std::nullopt;
  platform::THmacSha256Digest a{}, b{};
  std::copy(mac->begin(), mac->end(), a.begin());
  std::copy(expected->begin(), expected->end(), b.begin());
  if (!platform::DigestsEqual(a, b)) return std::nullopt;
  return std::string(fields[3]);
}

// Reads 16 bytes from getrandom, retrying after EINTR and short reads, and turns them into the 32
// hex digits CheckValue demands. Any other failure, or a zero return, gives nullopt.
std::optional<std::string> RandomHex() {
  unsigned char bytes[16];
  size_t done = 0;
  while (done < sizeof bytes) {
    const ssize_t n = getrandom(bytes + done, sizeof bytes - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += size_t(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

// A path a browser takes as it is: nothing a header or a cookie attribute
// gives a meaning to.
bool PlainPath(std::string_view path) {
  // A path with any character outside letters, digits and / . _ - ~ (such as ';' or a space) makes
  // DeviceCookieHeader use "/" instead.
  if (path.empty() || path[0] != '/') return false;
  for (char c : path)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
          c == '_' || c == '-' || c == '~'))
      return false;
  return true;
}

}  // namespace

TDeviceCookieSettings ReadDeviceCookieSettings(TIniFile& config) {
  TDeviceCookieSettings settings;
  const std::string on = config.ReadString(ConfigSection, LoginCookiesKey, "");
  // Any non-empty value turns cookies on unless ParseSwitch reads it as off, and one it cannot
  // read counts as on; an empty or missing value leaves them off.
  settings.on = !on.empty() && ParseSwitch(on).value_or(true);
  if (!settings.on) return settings;
  settings.keyFile = config.ReadString(ConfigSection, LoginCookieKeyFileKey, "");
  settings.keyFileByDefault = settings.keyFile.empty();
  if (settings.keyFileByDefault) settings.keyFile = platform::PrivateStateDirectory() + "/device-key";
  // Days, bounded to 1..MaxLoginCookieDays with DefaultLoginCookieDays as the fallback, are turned
  // into seconds: 30 days gives 2592000.
  settings.lifetime =
      86400 * WholeNumberSetting(config.ReadString(ConfigSection, LoginCookieDaysKey, ""), DefaultLoginCookieDays, 1,
                                 MaxLoginCookieDays);
  return settings;
}

std::string DeviceCookieValue(std::string_view key, std::string_view user, int64_t issued, std::string_view random) {
  std::string value(kVersion);
  value.append(".").append(Base64Url(user)).append(".").append(std::to_string(issued)).append(".").append(random);
  const std::optional<std::string> mac = Mac(key, value);
  // Callers test for this empty value to tell a failed signature.
  if (!mac) return {};
  return value.append(".").append(Base64Url(*mac));
}

std::optional<std::string> CheckDeviceCookie(std::string_view key, std::string_view cookieHeader,
                                             std::string_view user, int64_t now, int64_t lifetime) {
  // A longer header is not parsed at all.
  if (cookieHeader.size() > kMaxCookieHeader) return std::nullopt;
  size_t start = 0;
  // Pairs are split on ';' and trimmed of spaces and tabs, and only names exactly equal to
  // DeviceCookieName are tried. A pair that fails its check is skipped, so a later one can still
  // hold.
  while (start < cookieHeader.size()) {
    size_t end = cookieHeader.find(';', start);
    if (end == std::string_view::npos) end = cookieHeader.size();
    std::string_view pair = cookieHeader.substr(start, end - start);
    start = end + 1;
    while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t')) pair.remove_prefix(1);
    while (!pair.empty() && (pair.back() == ' ' || pair.back() == '\t')) pair.remove_suffix(1);
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos || pair.substr(0, equals) != DeviceCookieName) continue;
    if (auto random = CheckValue(key, pair.substr(equals + 1), user, now, lifetime)) return random;
  }
  return std::nullopt;
}

std::string DeviceCookieHeader(std::string_view value, std::string_view path, int64_t lifetime, bool secure) {
  std::string header(DeviceCookieName);
  header.append("=").append(value);
  header.append("; Path=").append(PlainPath(path) ? path : "/");
  header.append("; Max-Age=").append(std::to_string(lifetime));
  header.append("; HttpOnly; SameSite=Strict");
  if (secure) header.append("; Secure");
  return header;
}

TDeviceCookies::TDeviceCookies(TDeviceCookieSettings settings, TWarn warn)
    : fSettings(std::move(settings)), fWarn(std::move(warn)) {}

const std::string* TDeviceCookies::Key() {
  // fTried makes loading run once per object; after a failure, later calls return null without
  // warning again.
  if (fTried) return fKey ? &*fKey : nullptr;
  fTried = true;
  std::string error;
  const platform::THmacSha256* signer = platform::THmacSha256::Instance(error);
  // Only the default key file gets its directory made, taken as everything before the last slash;
  // an error there skips reading the key.
  if (signer && fSettings.keyFileByDefault) {
    const std::string& file = fSettings.keyFile;
    platform::EnsurePrivateDirectory(file.substr(0, file.rfind('/')), error);
  }
  // Reads the key file, or makes a DeviceKeySize-byte key there; error gathers the reason for the
  // warning below.
  if (signer && error.empty()) fKey = platform::ReadOrMakeSecretKey(fSettings.keyFile, DeviceKeySize, error);
  if (!fKey && fWarn) fWarn("nemvoweb: device cookies not in use for this login: " + error + "\n");
  return fKey ? &*fKey : nullptr;
}

std::optional<std::string> TDeviceCookies::Check(std::string_view cookieHeader, std::string_view user) {
  // A header that never mentions the cookie's name returns before any key file is read or made.
  if (!fSettings.on || cookieHeader.find(DeviceCookieName) == std::string_view::npos) return std::nullopt;
  const std::string* key = Key();
  if (!key) return std::nullopt;
  return CheckDeviceCookie(*key, cookieHeader, user, int64_t(std::time(nullptr)), fSettings.lifetime);
}

std::string TDeviceCookies::Issue(std::string_view user, std::string_view path, bool secure) {
  if (!fSettings.on) return {};
  const std::string* key = Key();
  if (!key) return {};
  const std::optional<std::string> random = RandomHex();
  if (!random) return {};
  // The issue time is the wall clock, the same clock Check measures age against.
  const std::string value = DeviceCookieValue(*key, user, int64_t(std::time(nullptr)), *random);
  if (value.empty()) return {};
  return DeviceCookieHeader(value, path, fSettings.lifetime, secure);
}

}  // namespace nemvo
