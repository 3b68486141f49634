/*
 * Turns the words after the program name into a ProgramCommand, and for the pool into a
 * FastCGIPoolOptions. ReadProgramCommand picks the mode first. Only kPool goes on to
 * ParseFastCGIPoolOptions, which splits each option into name and value and hands the value to
 * that name's setter from the Setters table. Each setter checks one value and writes one field.
 * Rules that join several options are checked only after every argument has been read.
 * FastCGIUsage and VersionText return fixed texts.
 */
#include "main/CommandLine.h"

#include <algorithm>
#include <functional>
#include <map>

#include "BuildConfig.h"
#include "base/WholeNumber.h"

namespace nemvo {

namespace {

// kMaxWorkers bounds all three worker counts; kDay, the seconds in a day, bounds every timeout and
// the idle time.
constexpr int kMaxWorkers = 256;
constexpr int64_t kDay = 86400;

using Setter = std::function<bool(FastCGIPoolOptions&, const std::string& value, std::string& error)>;

// Builds a setter that accepts only a whole number from least to most, as ParseWholeNumber reads
// it; for example "--workers 300" fails with "300 is not a number from 1 to 256" and leaves
// options untouched.
Setter Number(int64_t least, int64_t most, std::function<void(FastCGIPoolOptions&, int64_t)> set) {
  return [=](FastCGIPoolOptions& options, const std::string& value, std::string& error) {
    std::optional<int64_t> n = ParseWholeNumber(value, least, most);
    if (!n) {
      error = (value.empty() ? "no number" : value) + " is not a number from " + std::to_string(least) + " to " +
              std::to_string(most);
      return false;
    }
    set(options, *n);
    return true;
  };
}

// Builds a setter that refuses an empty value and otherwise stores the text as given, with no
// further check.
Setter Text(std::function<void(FastCGIPoolOptions&, const std::string&)> set) {
  return [=](FastCGIPoolOptions& options, const std::string& value, std::string& error) {
    if (value.empty()) {
      error = "nothing given";
      return false;
    }
    set(options, value);
    return true;
  };
}

// A path the pool answers itself: a whole URL path, nothing a web server
// would not pass as one.
Setter ServedPath(std::string FastCGIPoolOptions::*field) {
  // The field is a pointer to member, so one builder serves both statusPath and pingPath; "status"
  // fails for the missing slash, "/status?full" for the '?'.
  return [=](FastCGIPoolOptions& options, const std::string& value, std::string& error) {
    if (!value.starts_with("/") || value.find_first_of("?# \t\r\n") != std::string::npos) {
      error = (value.empty() ? std::string("nothing") : value) + " is not a path starting with /";
      return false;
    }
    options.*field = value;
    return true;
  };
}

// Built once, on the first call, and shared by every later parse. Keys carry their "--", so the
// name left after splitting at '=' is looked up as it stands; any other name is unknown.
const std::map<std::string, Setter>& Setters() {
  static const std::map<std::string, Setter> setters = {
      {"--fastcgi", [](FastCGIPoolOptions& o, const std::string& v, std::string& error) {
         // Only emptiness is checked here; the address's form is judged when the socket is opened.
         if (v.empty()) error = "needs an address";
         o.address = v;
         return !v.empty();
       }},
      {"--workers", Number(1, kMaxWorkers, [](auto& o, int64_t n) { o.workers = int(n); })},
      {"--workers-min", Number(0, kMaxWorkers, [](auto& o, int64_t n) { o.workersMin = int(n); })},
      {"--workers-max", Number(1, kMaxWorkers, [](auto& o, int64_t n) { o.workersMax = int(n); })},
      {"--idle-timeout", Number(1, kDay, [](auto& o, int64_t n) { o.idleTimeoutSeconds = int(n); })},
      {"--max-requests", Number(0, INT64_MAX, [](auto& o, int64_t n) { o.maxRequests = n; })},
      {"--shutdown-timeout", Number(0, kDay, [](auto& o, int64_t n) { o.shutdownSeconds = int(n); })},
      {"--io-timeout", Number(0, kDay, [](auto& o, int64_t n) { o.ioTimeoutSeconds = int(n); })},
      {"--request-timeout", Number(0, kDay, [](auto& o, int64_t n) { o.requestTimeoutSeconds = int(n); })},
      {"--slow-log-threshold", Number(0, kDay, [](auto& o, int64_t n) { o.slowLogSeconds = int(n); })},
      {"--backlog", Number(1, 65535, [](auto& o, int64_t n) { o.backlog = int(n); })},
      // A request's CONTENT_LENGTH is read as a 32-bit number.
      {"--max-body", Number(0, INT32_MAX, [](auto& o, int64_t n) { o.maxBodyBytes = n; })},
      {"--login-log", [](FastCGIPoolOptions& o, const std::string& v, std::string& error) {
         if (v != "server" && v != "stderr") {
           error = (v.empty() ? std::string("nothing") : v) + " is neither server nor stderr";
           return false;
         }
         // Stored as a flag: "stderr" sets ownLoginLog, "server" clears it.
         o.ownLoginLog = v == "stderr";
         return true;
       }},
      {"--login-arithmetic", [](FastCGIPoolOptions& o, const std::string& v, std::string& error) {
         if (v != "library" && v != "libcrypto") {
           error = (v.empty() ? std::string("nothing") : v) + " is neither library nor libcrypto";
           return false;
         }
         // Kept as the word itself; left empty when the option is not given.
         o.loginArithmetic = v;
         return true;
       }},
      {"--status-path", ServedPath(&FastCGIPoolOptions::statusPath)},
      {"--ping-path", ServedPath(&FastCGIPoolOptions::pingPath)},
      {"--access-log", Text([](auto& o, const std::string& v) { o.accessLog = v; })},
      {"--log", Text([](auto& o, const std::string& v) { o.logFile = v; })},
      {"--allow-remote", [](FastCGIPoolOptions& o, const std::string& v, std::string& error) {
         // Parse writes its own message into error on failure, and allowRemote then keeps its
         // earlier value.
         std::optional<platform::TPeerAllowList> list = platform::TPeerAllowList::Parse(v, error);
         if (list) o.allowRemote = std::move(*list);
         return list.has_value();
       }},
      {"--socket-owner", Text([](auto& o, const std::string& v) { o.socketOwner = v; })},
      {"--socket-group", Text([](auto& o, const std::string& v) { o.socketGroup = v; })},
      {"--socket-mode", [](FastCGIPoolOptions& o, const std::string& v, std::string& error) {
         // One to four octal digits, so "660" and "0660" both pass. The mask keeps only the
         // permission bits: "1777" becomes 0777.
         if (v.empty() || v.size() > 4 || v.find_first_not_of("01234567") != std::string::npos) {
           error = (v.empty() ? std::string("nothing") : v) + " is not an octal mode such as 0660";
           return false;
         }
         o.socketMode = unsigned(std::stoul(v, nullptr, 8)) & 0777;
         return true;
       }},
  };
  return setters;
}

}  // namespace

// The defaulted command is kServe, the answer both under CGI and with no arguments. Help is looked
// for before version, and both before any check, so "--fastcgi x --version -h" gives kHelp.
ProgramCommand ReadProgramCommand(const std::vector<std::string>& args, bool underCGI) {
  if (underCGI || args.empty()) return {};
  // Asked for anywhere on the line, as other programs take them.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return {.mode = ProgramMode::kHelp};
  }
  for (const std::string& arg : args) {
    if (arg == "--version") return {.mode = ProgramMode::kVersion};
  }
  auto isCheck = [](const std::string& arg) {
    return arg == "--check-config" || arg == "-t" || arg.starts_with("--check-config=");
  };
  if (std::none_of(args.begin(), args.end(), isCheck)) return {.mode = ProgramMode::kPool};
  // Checks one file and runs nothing: no other option goes with it.
  const ProgramCommand alone{.mode = ProgramMode::kUsageError,
                             .error = "--check-config takes a FILE and no other argument"};
  ProgramCommand command{.mode = ProgramMode::kCheckConfig};
  const std::string& first = args[0];
  // The check must come first: "--workers 2 -t" is refused even though -t appears.
  if (!isCheck(first)) return alone;
  // The inline form "--check-config=FILE" needs a non-empty FILE and must be the only argument.
  if (first.starts_with("--check-config=")) {
    command.configFile = first.substr(first.find('=') + 1);
    if (command.configFile.empty()) return alone;
    return args.size() == 1 ? command : alone;
  }
  // "-t FILE" takes FILE only as the second and last argument, and not when it starts with '-'. A
  // lone "-t" checks the program's own file (configFile empty), while "-t --raw" is refused.
  if (args.size() == 2 && !args[1].starts_with("-")) command.configFile = args[1];
  return args.size() == 1 || !command.configFile.empty() ? command : alone;
}

std::optional<FastCGIPoolOptions> ParseFastCGIPoolOptions(const std::vector<std::string>& args, std::string& error) {
  FastCGIPoolOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    bool inlineValue = false;
    // Only an argument starting with "--" is split, at its first '=': "--log=a=b" gives the name
    // "--log" and the value "a=b".
    if (size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      inlineValue = true;
    }
    // Once a bare flag: given so, or followed by the next option, it
    // would take whatever came next as its list.
    if (name == "--allow-remote" && !inlineValue && (i + 1 >= args.size() || args[i + 1].starts_with("--"))) {
      error = "--allow-remote needs the list of peers to serve, ADDR[/PREFIX],... (the web servers' addresses)";
      return std::nullopt;
    }
    // Looked up only after the --allow-remote check above, so a bare --allow-remote gets its own
    // message rather than "needs a value".
    const auto setter = Setters().find(name);
    if (setter == Setters().end()) {
      error = "unknown argument: " + args[i];
      return std::nullopt;
    }
    // The next argument is taken as the value whatever it looks like, so "--log --workers" sets
    // the log file to "--workers".
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return std::nullopt;
      }
      value = args[++i];
    }
    std::string why;
    if (!setter->second(options, value, why)) {
      // --fastcgi's setter words its message as a continuation, giving "--fastcgi needs an
      // address"; other setters read as "--workers: 0 is not a number from 1 to 256".
      error = name + (name == "--fastcgi" ? " " : ": ") + why;
      return std::nullopt;
    }
  }
  // A given address is never empty, a given --workers never 0.
  if (options.address.empty()) {
    error = "--fastcgi ADDRESS is missing";
    return std::nullopt;
  }
  // A pool is on demand when either bound is given. Examples: "--workers-min 2" alone fails the
  // check below for a missing --workers-max, and "--workers-min 5 --workers-max 3" fails the
  // comparison after it. A static pool keeps both at 0 and passes.
  const bool onDemand = options.workersMin > 0 || options.workersMax > 0;
  if (onDemand && options.workers > 0) {
    error = "--workers (a static pool) goes with neither --workers-min nor --workers-max";
    return std::nullopt;
  }
  if (onDemand && options.workersMax == 0) {
    error = "--workers-min needs --workers-max";
    return std::nullopt;
  }
  if (options.workersMin > options.workersMax) {
    error = "--workers-min " + std::to_string(options.workersMin) + " is more than --workers-max " +
            std::to_string(options.workersMax);
    return std::nullopt;
  }
  // Two empty paths are equal but serve nothing, so only a given status path is compared.
  if (!options.statusPath.empty() && options.statusPath == options.pingPath) {
    error = "--status-path and --ping-path name the same path";
    return std::nullopt;
  }
  // Any address without "unix:", "stdin" included, counts as not a unix socket here.
  const bool unixSocket = options.address.starts_with("unix:");
  if (unixSocket && !options.allowRemote.Empty()) {
    error = "--allow-remote is for a HOST:PORT address (a unix socket's peers have no address)";
    return std::nullopt;
  }
  if (!unixSocket && (!options.socketOwner.empty() || !options.socketGroup.empty() || options.socketMode != 0660)) {
    error = "--socket-owner, --socket-group and --socket-mode are for a unix: address";
    return std::nullopt;
  }
  return options;
}

// A fixed text, not built from the Setters table, so it lists option names separately from it.
std::string FastCGIUsage() {
  return "usage: nemvoweb --fastcgi unix:PATH|HOST:PORT|stdin\n"
         "                [--workers N | --workers-min N --workers-max M [--idle-timeout SECONDS]]\n"
         "                [--max-requests M] [--shutdown-timeout SECONDS] [--io-timeout SECONDS]\n"
         "                [--request-timeout SECONDS] [--slow-log-threshold SECONDS] [--max-body BYTES]\n"
         "                [--status-path PATH] [--ping-path PATH] [--access-log FILE|-] [--log FILE]\n"
         "                [--login-log server|stderr] [--backlog N] [--allow-remote ADDR[/PREFIX],...]\n"
         "                [--socket-owner USER] [--socket-group GROUP] [--socket-mode MODE]\n"
         "                [--login-arithmetic library|libcrypto]\n"
         "       nemvoweb --check-config [FILE]   (or -t: checks the configuration, exit 1 on errors)\n"
         "       nemvoweb --help | --version\n"
         "       (without arguments: a CGI program, or a FastCGI server when standard input is a\n"
         "       listening socket; see nemvoweb(8))\n";
}

// Made from build constants only: the version, build type, configuration path and client library.
std::string VersionText() {
  return std::string("nemvoweb ") + NEMVO_VERSION + " (" + NEMVO_BUILD_TYPE + " build)\n" +
         "configuration: " + build::ConfigPath + "\n" + "client library: " + build::ClientLibrary +
         " (loaded at the first request; Debian package libfbclient2)\n";
}

}  // namespace nemvo
