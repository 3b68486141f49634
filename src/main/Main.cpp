// The program. How it is started decides what it is:
//  - "nemvoweb --fastcgi ADDRESS ...": a FastCGI server with a pool of
//    worker processes, listening on ADDRESS itself;
//  - with a listening socket as standard input (how web servers that start
//    FastCGI programs themselves hand one over): a FastCGI server in this
//    process;
//  - otherwise a CGI program, one process per HTTP request: the web server
//    passes the request in the environment and on standard input and relays
//    what is written on standard output.
// Every way runs the same request cycle and writes the same bytes.
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "admin/Configuration.h"
#include "admin/ConfigurationCheck.h"
#include "admin/IniFile.h"
#include "admin/WM1.h"
#include "base/Exception.h"
#include "base/RequestProgress.h"
#include "cgi/CGIApplication.h"
#include "cgi/ConsoleMode.h"
#include "cgi/ExceptionReport.h"
#include "db/WriterThread.h"
#include "fastcgi/FastCGIApplication.h"
#include "fastcgi/ListeningSocket.h"
#include "fastcgi/RefusedPeerLog.h"
#include "main/CommandLine.h"
#include "platform/Environment.h"
#include "platform/LogFile.h"
#include "platform/LogLine.h"
#include "platform/ModularPower.h"
#include "platform/ProcessInfo.h"
#include "platform/StandardStreams.h"
#include "platform/TerminationRequests.h"
#include "pool/PoolBoard.h"
#include "pool/Reload.h"
#include "pool/WorkerPool.h"
#include "pool/WorkerReporter.h"

namespace {

using namespace nemvo;

// The program's web module class: the administration module. Registering
// records the class only; the module is made for the request.
void RegisterModuleClasses(TCGIApplication& application) { application.RegisterModuleClass(TWM1::StaticClass()); }

// Whether a request to end after the answer ends the process at once
// (platform/TerminationRequests.h). NEMVO_END_AT_ONCE=0 switches it off: the
// handler takes SIGTERM from the client library, which installs its own. A
// sanitized build finishes as ever, so that its leak check runs.
bool EndAtOnceAfterAnswer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#else
  return platform::EnvironmentVariable("NEMVO_END_AT_ONCE") != "0";
#endif
}

int RunCGI() {
  int exitCode = 0;
  try {
    Application = std::make_unique<TCGIApplication>();
    Application->Initialize();
    RegisterModuleClasses(*Application);
    Application->Run();
    // What the trace writer has to say about its channel goes out with the
    // answer's standard error.
    AwaitTraceChannelLook();
    // The answer is complete: the web server gets it now, not after the
    // shutdown below (the client library's alone takes tens of milliseconds).
    // Standard input and error end first, so that a web server that waits for
    // all of them (Apache, fcgiwrap) finds them ended when it sees the output
    // end.
    platform::EndStandardInput();
    platform::EndStandardError();
    platform::EndStandardOutput();
    // A web server that asks the process to end now (Apache does after every
    // answer, and waits) has all it will get: the process ends at once,
    // unless a trace message is still on its way to a reader.
    if (EndAtOnceAfterAnswer())
      platform::EndAtOnceOnTerminationRequest([] { return !TraceMessagesInHand(); });
    else
      platform::IgnoreTerminationRequests();
  } catch (...) {
    // Nothing goes to standard output now: the web server gets no response.
    ShowException(CurrentExceptionInfo());
    exitCode = 1;
  }
  // Only now, after the answer, the module goes, and with it the database
  // connection the login left open.
  Application.reset();
  return exitCode;
}

// What a pool's worker reports to the pool, when it runs in one.
struct PoolReport {
  pool::TPoolBoard* board = nullptr;
  int place = 0;
  pool::TWorkerReportSettings settings;
  fastcgi::TFastCGIPeerFilter peers;
};

// A worker pays for many logins: their arithmetic by libcrypto, loaded and
// tested now rather than during the first request (platform/ModularPower.h),
// unless the command line (`commandLine`: "library", "libcrypto" or empty)
// or else the configuration says "library".
void ChooseLoginArithmetic(const std::string& commandLine) {
  platform::LoginArithmeticRequest request;
  request.clientLibrary = build::ClientLibrary;
  if (commandLine == "library") {
    request.switchedOffBy = "--login-arithmetic library";
  } else if (commandLine.empty()) {
    TIniFile config(ConfigFilePath);
    const std::string value = config.ReadString(ConfigSection, LoginArithmeticKey, "");
    if (LoginArithmeticIsLibrary(value))
      request.switchedOffBy = std::string(LoginArithmeticKey) + "=" + value + " in " + ConfigFilePath;
  }
  platform::UseLoginArithmetic(request);
}

// Serves FastCGI requests on `listenSocket` until asked to end (or after
// `maxRequests`, 0: no limit).
int ServeFastCGI(int listenSocket, int64_t maxRequests, const fastcgi::TFastCGILimits& limits, bool ownLoginLog = false,
                 const PoolReport* report = nullptr, const std::string& loginArithmetic = {}) {
  int exitCode = 0;
  std::unique_ptr<pool::TWorkerReporter> reporter;
  try {
    ChooseLoginArithmetic(loginArithmetic);
    const int channel = platform::OpenTerminationChannel();
    if (channel < 0) throw EOSError::FromLastError(errno);
    auto application = std::make_unique<fastcgi::TFastCGIApplication>(listenSocket, channel, maxRequests, limits);
    application->SetOwnErrorLog(ownLoginLog);
    if (report) application->SetPeerFilter(report->peers);
    if (report && report->board) {
      reporter = std::make_unique<pool::TWorkerReporter>(*report->board, report->place, report->settings);
      application->SetHooks(reporter.get());
      SetRequestProgress(reporter.get());
    }
    Application = std::move(application);
    Application->Initialize();
    RegisterModuleClasses(*Application);
    if (reporter) reporter->MarkReady();
    Application->Run();
  } catch (...) {
    ShowException(CurrentExceptionInfo());
    exitCode = 1;
  }
  Application.reset();
  SetRequestProgress(nullptr);
  return exitCode;
}

int RunPool(const std::vector<std::string>& args) {
  const std::string name = "nemvoweb";
  std::string error;
  std::optional<FastCGIPoolOptions> options = ParseFastCGIPoolOptions(args, error);
  if (!options) {
    platform::WriteStandardError(name + ": " + error + "\n" + FastCGIUsage());
    return 2;
  }
  // A service manager may start the pool with closed standard streams.
  platform::PrepareStandardStreams();
  if (!options->logFile.empty() && !platform::PointStandardErrorAt(options->logFile, error)) {
    platform::LogLine(name, "cannot open the log: " + error);
    return 1;
  }
  const fastcgi::ListenOptions listen{.allowRemote = !options->allowRemote.Empty(),
                                       .backlog = options->backlog,
                                       .owner = options->socketOwner,
                                       .group = options->socketGroup,
                                       .mode = options->socketMode};
  // Started anew by a reload: the predecessor's socket, with its queue.
  pool::TReloadInheritance inheritance = pool::TakeReloadInheritance(options->address, listen);
  if (!inheritance.refused.empty()) platform::LogLine(name, inheritance.refused + "; opening it afresh");
  const std::optional<fastcgi::ListeningSocket>& handedOver = inheritance.socket;
  fastcgi::ListeningSocket socket =
      handedOver ? *handedOver : fastcgi::OpenListeningSocket(options->address, listen, error);
  if (socket.fd < 0) {
    platform::LogLine(name, error);
    return 1;
  }
  const bool onDemand = options->workersMax > 0;
  const int workers = options->workers > 0 ? options->workers : platform::ProcessorCount();
  const int minWorkers = onDemand ? options->workersMin : workers;
  const int maxWorkers = onDemand ? options->workersMax : workers;
  platform::LogLine(
      name, std::string(handedOver ? "started anew, " : "") + "listening on " + options->address + ", " +
                (onDemand ? std::to_string(minWorkers) + " to " + std::to_string(maxWorkers) + " workers on demand"
                          : std::to_string(workers) + (workers == 1 ? " worker" : " workers")) +
                (options->maxRequests > 0
                     ? ", each replaced after " + std::to_string(options->maxRequests) + " requests"
                     : "") +
                (options->allowRemote.Empty() ? "" : ", serving only " + options->allowRemote.Text()));
  // Room for a reload's new workers next to the old ones finishing.
  pool::TPoolBoard board(2 * maxWorkers);
  const pool::TReload reload(socket, args);
  const pool::WorkerPoolOptions poolOptions{
      .minWorkers = minWorkers,
      .maxWorkers = maxWorkers,
      .idleTimeout = std::chrono::seconds(options->idleTimeoutSeconds),
      .shutdownTimeout = std::chrono::seconds(options->shutdownSeconds),
      .requestTimeout = std::chrono::seconds(options->requestTimeoutSeconds),
      .slowThreshold = std::chrono::seconds(options->slowLogSeconds),
      .name = name,
      .logPath = options->logFile,
      .board = &board,
      .listenSocket = socket.fd,
      .phaseName = [](uint8_t phase) { return std::string(pool::RequestPhaseName(phase)); },
      .checkAnew = [&reload] { return reload.CheckAnew(); },
      .startAnew = [&reload](const std::vector<int>& workers) { return reload.StartAnew(workers); },
      .draining = std::move(inheritance.draining)};
  // Shared by the workers, so made before they are.
  fastcgi::TRefusedPeerLog refusals;
  PoolReport report;
  report.board = &board;
  if (!options->allowRemote.Empty()) report.peers = {.allowed = &options->allowRemote, .refusals = &refusals};
  report.settings = {.statusPath = options->statusPath,
                     .pingPath = options->pingPath,
                     .accessLog = options->accessLog,
                     .poolLog = options->logFile,
                     .address = options->address,
                     .listenSocket = socket.fd,
                     .listenBacklog = options->backlog,
                     .minWorkers = minWorkers,
                     .maxWorkers = maxWorkers};
  fastcgi::TFastCGILimits limits;
  limits.ioTimeout = std::chrono::seconds(options->ioTimeoutSeconds);
  limits.maxBodyBytes = options->maxBodyBytes;
  limits.workers = maxWorkers;
  const int64_t maxRequests = options->maxRequests;
  const bool ownLoginLog = options->ownLoginLog;
  const std::string loginArithmetic = options->loginArithmetic;
  const int exitCode = pool::RunWorkerPool(poolOptions, [&](int place) {
    report.place = place;
    return ServeFastCGI(socket.fd, maxRequests, limits, ownLoginLog, &report, loginArithmetic);
  });
  fastcgi::CloseListeningSocket(socket);
  return exitCode;
}

// What --help and --version print; exit 1 when it cannot be written.
int WriteAndEnd(const std::string& text, int exitCode) {
  platform::PrepareStandardStreams();
  const bool written = platform::WriteStandardOutput(text.data(), int64_t(text.size())) == int64_t(text.size());
  return written ? exitCode : 1;
}

// --check-config: every finding, one line each, and a last line that sums
// them up; exit 1 when any is an error.
int CheckConfig(const std::string& path) {
  int errors = 0, warnings = 0;
  std::string text;
  for (const TConfigFinding& finding : CheckConfiguration(path, TConfigCheck::kEverything)) {
    (finding.error ? errors : warnings) += 1;
    text += (finding.error ? "error: " : "warning: ") + finding.text + "\n";
  }
  text += path + ": " + std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") + std::to_string(warnings) +
          (warnings == 1 ? " warning\n" : " warnings\n");
  return WriteAndEnd(text, errors > 0 ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  ConsoleMode = true;
  // The request runs to its end: a web server's request to end the process
  // waits, and is dropped once the answer is complete (the shutdown below then
  // runs as it would have). Set before the client library starts a thread.
  platform::DeferTerminationRequests();
  if (argc > 1) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ProgramCommand command =
        ReadProgramCommand(args, !platform::EnvironmentVariable("GATEWAY_INTERFACE").empty());
    switch (command.mode) {
      case ProgramMode::kServe:
        break;
      case ProgramMode::kHelp:
        return WriteAndEnd(FastCGIUsage(), 0);
      case ProgramMode::kVersion:
        return WriteAndEnd(VersionText(), 0);
      case ProgramMode::kCheckConfig:
        return CheckConfig(command.configFile.empty() ? ConfigFilePath : command.configFile);
      case ProgramMode::kUsageError:
        platform::WriteStandardError("nemvoweb: " + command.error + "\n" + FastCGIUsage());
        return 2;
      case ProgramMode::kPool:
        return RunPool(args);
    }
  }
  if (fastcgi::IsListeningSocket(0)) return ServeFastCGI(0, 0, fastcgi::TFastCGILimits{});
  return RunCGI();
}
