#pragma once
// How nemvoweb was asked to run: as a CGI program (no arguments that matter),
// as a FastCGI pool, "--fastcgi ADDRESS [--workers N] [--max-requests M] ...",
// in any order, or to say something and end (--help, --version,
// --check-config).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/PeerAllowList.h"

namespace nemvo {

struct FastCGIPoolOptions {
  static constexpr int kDefaultIOTimeoutSeconds = 60;
  static constexpr int64_t kDefaultMaxBodyBytes = 4 * 1024 * 1024;

  std::string address;       // "unix:PATH", "HOST:PORT" or "stdin"
  int workers = 0;           // 0: as many as the machine has processors
  int64_t maxRequests = 0;   // per worker before it is replaced; 0: no limit
  // The only peers served (--allow-remote ADDR[/PREFIX],...), on any TCP
  // address; empty: a loopback address only, its peers all served.
  platform::TPeerAllowList allowRemote = {};
  int shutdownSeconds = 30;  // for the requests in flight when asked to end
  // How long a worker waits for the web server to send or to read before it
  // gives the connection up; 0: no bound.
  int ioTimeoutSeconds = kDefaultIOTimeoutSeconds;
  // The most body a request may announce; beyond it 413, the body unread
  // (cgi/FastCGILimits.h); 0: no bound.
  int64_t maxBodyBytes = kDefaultMaxBodyBytes;
  // Where the login log goes (--login-log server|stderr): the web server's
  // error log, through each request's error stream, or the pool's own
  // standard error (the journal, under systemd).
  bool ownLoginLog = false;
  // --login-arithmetic: "library" or "libcrypto" for every worker's logins;
  // empty: the configuration's LoginArithmetic decides (platform/ModularPower.h).
  std::string loginArithmetic = {};
  // A pool that grows on demand (--workers-min/--workers-max): workers kept
  // and most workers; both 0: a static pool of `workers`.
  int workersMin = 0, workersMax = 0;
  int idleTimeoutSeconds = 10;      // an on-demand worker idle this long goes
  int requestTimeoutSeconds = 0;    // 0: no bound on a request's time
  int slowLogSeconds = 0;           // 0: no slow log
  std::string statusPath = {};      // empty: not served
  std::string pingPath = {};
  std::string accessLog = {};       // FILE, "-" (the pool's log) or empty: none
  std::string logFile = {};         // the pool's log; empty: standard error
  int backlog = 511;
  std::string socketOwner = {};     // of a unix socket; empty: the process's
  std::string socketGroup = {};
  unsigned socketMode = 0660;
};

// What the arguments ask for.
enum class ProgramMode {
  kServe,        // no arguments: a CGI request, or a listening socket on standard input
  kHelp,         // --help, -h: the usage on standard output
  kVersion,      // --version
  kCheckConfig,  // --check-config [FILE], -t [FILE]
  kPool,         // anything else: the FastCGI pool's options, checked by ParseFastCGIPoolOptions
  kUsageError,   // refused: `error` says why, the usage follows, exit 2
};

struct ProgramCommand {
  ProgramMode mode = ProgramMode::kServe;
  std::string configFile = {};  // kCheckConfig: the file to check; empty: the program's own
  std::string error = {};       // kUsageError
};

// What the arguments after the program name ask for. Under a web server's
// CGI (`underCGI`: GATEWAY_INTERFACE set) always kServe, whatever they are:
// there the words of a query string without "=" become arguments, and a
// visitor must neither start a server nor learn anything from a usage text.
ProgramCommand ReadProgramCommand(const std::vector<std::string>& args, bool underCGI);

// The pool's options from the arguments after the program name; nullopt with
// a message in `error` for anything unknown, missing or out of range.
std::optional<FastCGIPoolOptions> ParseFastCGIPoolOptions(const std::vector<std::string>& args, std::string& error);

// The usage text: on standard output for --help, on standard error after a
// refused command line.
std::string FastCGIUsage();

// What --version prints: the program, its version and build type, and the
// client library it loads.
std::string VersionText();

}  // namespace nemvo
