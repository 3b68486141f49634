#include "admin/ConfigurationCheck.h"

#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "admin/Configuration.h"
#include "admin/DatabaseLocation.h"
#include "admin/LoginThrottle.h"
#include "admin/MessagePage.h"
#include "admin/PublicWebServerAddress.h"
#include "db/ClientLibraryFailure.h"
#include "platform/CaseFolding.h"
#include "platform/FileAccess.h"
#include "platform/LibraryLoading.h"
#include "platform/ProfileFile.h"
#include "platform/SystemError.h"

namespace nemvo {

namespace {

enum class Kind { kText, kNumber, kSwitch, kArithmetic, kWebServer };

struct KeyRule {
  const char* name;
  Kind kind;
  int64_t least = 0, most = 0, fallback = 0;
};

const KeyRule kRules[] = {
    {DBSuporteKey, Kind::kText},
    {MainHTMLKey, Kind::kText},
    {LoginTimeoutKey, Kind::kNumber, 0, MaxLoginTimeout, DefaultLoginTimeout},
    {LoginFailuresKey, Kind::kNumber, 0, MaxLoginFailures, DefaultLoginFailures},
    {LoginBackoffKey, Kind::kNumber, 1, MaxLoginSeconds, DefaultLoginBackoff},
    {LoginBackoffMaxKey, Kind::kNumber, 1, MaxLoginSeconds, DefaultLoginBackoffMax},
    {LoginFailureWindowKey, Kind::kNumber, 1, MaxLoginSeconds, DefaultLoginFailureWindow},
    {LoginServerGuardKey, Kind::kSwitch},
    {LoginNetworkFailuresKey, Kind::kNumber, 0, MaxLoginNetworkFailures, DefaultLoginNetworkFailures},
    {LoginHoldTimeoutKey, Kind::kNumber, 0, MaxLoginTimeout, DefaultLoginHoldTimeout},
    {LoginCookiesKey, Kind::kSwitch},
    {LoginCookieKeyFileKey, Kind::kText},
    {LoginCookieDaysKey, Kind::kNumber, 1, MaxLoginCookieDays, DefaultLoginCookieDays},
    {LoginStateFileKey, Kind::kText},
    {LoginLogKey, Kind::kSwitch},
    {SQLTraceKey, Kind::kSwitch},
    {SQLTraceGroupKey, Kind::kText},
    {LoginArithmeticKey, Kind::kArithmetic},
    {PublicWebServerKey, Kind::kWebServer},
};

const KeyRule* RuleFor(std::string_view key) {
  for (const KeyRule& rule : kRules)
    if (platform::AnsiSameText(key, rule.name)) return &rule;
  return nullptr;
}

class Findings {
 public:
  // What is said of no line of the file, nor of the file itself.
  static constexpr int kNotTheFile = -1;

  explicit Findings(const std::string& path) : fPath(path) {}

  void Error(int line, const std::string& text) { Add(true, line, text); }
  void Warning(int line, const std::string& text) { Add(false, line, text); }
  std::vector<TConfigFinding> Take() { return std::move(fFindings); }

 private:
  void Add(bool error, int line, const std::string& text) {
    if (line == kNotTheFile) return fFindings.push_back({error, text});
    fFindings.push_back({error, fPath + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + text});
  }

  const std::string& fPath;
  std::vector<TConfigFinding> fFindings;
};

// One value's form; an empty value is the key's default, as ever.
void CheckForm(const KeyRule& rule, const platform::ProfileEntry& entry, Findings& findings) {
  const std::string& value = entry.value;
  if (value.empty()) return;
  const std::string said = entry.key + "=" + value;
  switch (rule.kind) {
    case Kind::kText:
      break;
    case Kind::kNumber:
      if (!ParseWholeNumber(value, rule.least, rule.most))
        findings.Error(entry.line, said + " is not a whole number from " + std::to_string(rule.least) + " to " +
                                       std::to_string(rule.most) + ": " + std::to_string(rule.fallback) +
                                       " is used");
      break;
    case Kind::kSwitch:
      if (!ParseSwitch(value))
        findings.Error(entry.line, said + " is none of 0/1, off/on, no/yes, false/true: on is used");
      break;
    case Kind::kArithmetic:
      if (!platform::AnsiSameText(value, "library") && !platform::AnsiSameText(value, "libcrypto"))
        findings.Error(entry.line, said + " is neither library nor libcrypto: library is used");
      break;
    case Kind::kWebServer:
      if (!IsPublicWebServerAddress(value))
        findings.Error(entry.line, said + " is not http://HOST or https://HOST (with :PORT if need be, no path): " +
                                       std::string(PublicWebServer) + " is used");
      break;
  }
}

// The value of `key` as the program reads it (the first one), if given.
const platform::ProfileEntry* Given(const platform::ProfileSection& section, std::string_view key) {
  for (const platform::ProfileEntry& entry : section.entries)
    if (platform::AnsiSameText(entry.key, key)) return &entry;
  return nullptr;
}

// Whether this account can make or rewrite the file at `path`; why not.
std::optional<int> CannotWrite(const std::string& path) {
  if (access(path.c_str(), F_OK) == 0) {
    if (access(path.c_str(), R_OK | W_OK) != 0) return errno;
    return std::nullopt;
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (access(folder.c_str(), W_OK | X_OK) != 0) return errno;
  return std::nullopt;
}

void CheckElsewhere(const platform::ProfileSection& section, Findings& findings) {
  const platform::ProfileEntry* db = Given(section, DBSuporteKey);
  if (!db) {
    findings.Warning(0, std::string("no ") + DBSuporteKey + ": " + DefaultDBSuporte() + " is used");
  } else if (db->value.empty()) {
    findings.Warning(db->line, std::string(DBSuporteKey) + " is empty: every login fails");
  } else if (!NamesDatabaseServer(db->value)) {
    findings.Warning(db->line, db->key + "=" + db->value +
                                   " names no database server: the client library opens the file itself, with "
                                   "this account's rights, and checks no password (write HOST:" +
                                   db->value + ")");
  }

  const platform::ProfileEntry* page = Given(section, MainHTMLKey);
  if (!page || page->value.empty()) {
    findings.Warning(page ? page->line : 0, std::string("no ") + MainHTMLKey + ": the main page is empty");
  } else {
    int error = 0;
    const int handle = platform::OpenFileForReading(page->value, error);
    if (handle < 0)
      findings.Error(page->line, page->key + "=" + page->value + " cannot be read: " + platform::SystemErrorText(error));
    else
      platform::CloseFile(handle);
  }

  const platform::ProfileEntry* failures = Given(section, LoginFailuresKey);
  const bool throttled = !failures || ParseWholeNumber(failures->value, 0, MaxLoginFailures).value_or(1) > 0;
  const platform::ProfileEntry* state = Given(section, LoginStateFileKey);
  if (throttled) {
    const std::string path = state && !state->value.empty() ? state->value : TLoginThrottle::DefaultPath();
    if (const std::optional<int> error = CannotWrite(path))
      findings.Error(state ? state->line : 0, std::string(LoginStateFileKey) + " " + path +
                                                  " cannot be written: " + platform::SystemErrorText(*error) +
                                                  " (the login throttle is then not in use)");
  }

  const platform::ProfileEntry* group = Given(section, SQLTraceGroupKey);
  if (group && !group->value.empty() && !getgrnam(group->value.c_str()))
    findings.Warning(group->line, group->key + "=" + group->value + " names no group of this machine");

  if (platform::LibraryHandle library = platform::LoadLibraryByName(build::ClientLibrary))
    platform::FreeLibrary(library);
  else
    findings.Error(Findings::kNotTheFile, ClientLibraryFailure(platform::LastLibraryError()));
}

}  // namespace

std::vector<std::string> ConfigurationKeyNames() {
  std::vector<std::string> names;
  for (const KeyRule& rule : kRules) names.emplace_back(rule.name);
  return names;
}

std::vector<TConfigFinding> CheckConfiguration(const std::string& path, TConfigCheck depth) {
  Findings findings(path);
  const platform::ProfileSection section = platform::ReadProfileSection(ConfigSection, path);
  if (section.error != 0) {
    findings.Error(0, "cannot be read (" +
                          (section.error == EINVAL ? std::string("not a regular file")
                                                   : platform::SystemErrorText(section.error)) +
                          "): every key takes its default");
  } else if (!section.found) {
    findings.Warning(0, std::string("has no section [") + ConfigSection + "]: every key takes its default");
  }
  for (size_t i = 0; i < section.entries.size(); ++i) {
    const platform::ProfileEntry& entry = section.entries[i];
    const KeyRule* rule = RuleFor(entry.key);
    if (!rule) {
      findings.Warning(entry.line, "unknown key " + entry.key + " in [" + ConfigSection + "]: ignored");
      continue;
    }
    const platform::ProfileEntry* first = Given(section, entry.key);
    if (first != &entry) {
      findings.Warning(entry.line, entry.key + " given again (first on line " + std::to_string(first->line) +
                                       "): this one is ignored");
      continue;
    }
    CheckForm(*rule, entry, findings);
  }
  if (depth == TConfigCheck::kEverything) CheckElsewhere(section, findings);
  return findings.Take();
}

}  // namespace nemvo
