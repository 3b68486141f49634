#include "admin/LoginAttempt.h"

#include <algorithm>
#include <thread>

#include "admin/Configuration.h"
#include "admin/IniFile.h"
#include "admin/LoginLog.h"
#include "admin/LoginThrottle.h"
#include "base/RequestProgress.h"
#include "cgi/WebRequest.h"

namespace nemvo {

TLoginThrottleSettings ReadLoginThrottleSettings(TIniFile& config) {
  auto read = [&](const char* key, int64_t fallback, int64_t least, int64_t most) {
    return WholeNumberSetting(config.ReadString(ConfigSection, key, ""), fallback, least, most);
  };
  TLoginThrottleSettings settings;
  settings.failures = read(LoginFailuresKey, DefaultLoginFailures, 0, MaxLoginFailures);
  settings.backoff = read(LoginBackoffKey, DefaultLoginBackoff, 1, MaxLoginSeconds);
  settings.backoffMax =
      std::max(settings.backoff, read(LoginBackoffMaxKey, DefaultLoginBackoffMax, 1, MaxLoginSeconds));
  settings.window = read(LoginFailureWindowKey, DefaultLoginFailureWindow, 1, MaxLoginSeconds);
  settings.serverGuard = SwitchSetting(config.ReadString(ConfigSection, LoginServerGuardKey, ""));
  settings.networkFailures =
      read(LoginNetworkFailuresKey, DefaultLoginNetworkFailures, 0, MaxLoginNetworkFailures);
  // A login's calls are each bounded by LoginTimeout and a second: the
  // attach, the dialect question, the page, with room to spare. Without a
  // bound, the client library's own (three minutes).
  const int timeout = LoginTimeoutSeconds(config.ReadString(ConfigSection, LoginTimeoutKey, ""));
  settings.attemptLimit = timeout > 0 ? 2 * int64_t(timeout) + 5 : 400;
  return settings;
}

int LoginHoldTimeoutSeconds(TIniFile& config) {
  return int(WholeNumberSetting(config.ReadString(ConfigSection, LoginHoldTimeoutKey, ""), DefaultLoginHoldTimeout, 0,
                                MaxLoginTimeout));
}

TLoginAttempt::TLoginAttempt(TWebRequest& request, TIniFile& config) : fRequest(request) {
  fLog = SwitchSetting(config.ReadString(ConfigSection, LoginLogKey, ""));
  // A login whose client has no address the throttle can tell apart (no
  // REMOTE_ADDR, a unix socket's) is not throttled: counted together, every
  // such client would wait for the one that guesses.
  // The web server's variable alone: a request header must never choose
  // the address that is counted, and banned.
  fAddress = request.RemoteAddress();
  fClient = ClientKey(fAddress);
  if (!fClient) return;
  fParty.client = *fClient;
  fParty.network = NetworkKey(fAddress);
  const TLoginThrottleSettings settings = ReadLoginThrottleSettings(config);
  if (settings.failures <= 0) return;
  const int timeout = LoginTimeoutSeconds(config.ReadString(ConfigSection, LoginTimeoutKey, ""));
  fDeadline = timeout > 0 ? timeout : DefaultLoginTimeout;
  std::string path = config.ReadString(ConfigSection, LoginStateFileKey, "");
  const bool byDefault = path.empty();
  if (byDefault) path = TLoginThrottle::DefaultPath();
  fThrottle = std::make_unique<TLoginThrottle>(
      std::move(path), settings, [this](const std::string& line) { fRequest.WriteLog(line); }, byDefault);
}

TLoginAttempt::~TLoginAttempt() {
  // Runs while an exception may be on its way out of the action: nothing
  // here may throw past it.
  try {
    if (fAdmitted) fThrottle->Settle(fParty, fUser, fOutcome);
    if (fLog)
      fRequest.WriteLog(LoginLogLine(fOutcome, fAddress, fUser, fRequest.PathInfo(), fNetworkText,
                                     fOutcome == TLoginOutcome::Error ? fReason : std::string()));
    if (IRequestProgress* progress = RequestProgress()) progress->Login(int(fOutcome), fDatabaseTime);
  } catch (...) {
  }
}

void TLoginAttempt::DatabaseAsked() {
  ReportRequestPhase(TRequestPhase::Connecting);
  fAsked = std::chrono::steady_clock::now();
}

void TLoginAttempt::DatabaseAnswered() {
  if (fAsked == std::chrono::steady_clock::time_point{} || fDatabaseTime.count() > 0) return;
  fDatabaseTime = std::max(std::chrono::steady_clock::now() - fAsked, std::chrono::nanoseconds(1));
  ReportRequestPhase(TRequestPhase::BuildingPage);
}

void TLoginAttempt::SetDevice(std::string device) {
  fDevice = std::move(device);
  fParty.device = fDevice;
}

TLoginAdmission TLoginAttempt::Admit() {
  if (!fThrottle) return {};
  // A place frees when an attempt in flight ends, in tens of milliseconds
  // for a right password; one that does not within the deadline is the
  // database's to answer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(fDeadline);
  TLoginAdmission admission = fThrottle->Admit(fParty, fUser);
  while (admission.busy && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    admission = fThrottle->Admit(fParty, fUser);
  }
  admission.busy = false;
  if (admission.wait > 0) {
    fOutcome = admission.forOthers ? TLoginOutcome::Deferred : TLoginOutcome::Throttled;
    if (admission.forNetwork && fParty.network) fNetworkText = NetworkText(*fParty.network);
  } else {
    fAdmitted = true;
  }
  return admission;
}

}  // namespace nemvo
