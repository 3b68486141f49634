#pragma once
// A pool of worker processes. The supervising process starts them, replaces
// one that ends (at once when it ended normally, after a pause when it died
// right after its start, so that a worker that cannot run does not make the
// pool spin), and watches what they do through the pool's board: a request
// held past the request time-out ends its worker, one past the slow
// threshold is logged once. With fewer workers kept than allowed it starts
// them on demand (a connection waits and no worker is idle) and lets idle
// ones go.
//
// What each signal to the supervising process does (end, reload, reopen the
// logs) is the operator's reference in nemvoweb(8), SIGNALS; each one
// received is logged. A reload starts the program anew in the same process
// so that a new program installed meanwhile, or a new pool setting, takes
// over. A worker ends on TERM, INT and QUIT as the pool does, and ignores
// HUP, USR1, USR2 (a service manager sends a signal to every process of the
// service).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nemvo::pool {

class TPoolBoard;

struct WorkerPoolOptions {
  // Workers kept at all times, and the most there may be; equal: a static
  // pool, all started at once.
  int minWorkers = 1;
  int maxWorkers = 1;
  // In a pool that grows on demand, a worker idle this long goes while more
  // than minWorkers are running.
  std::chrono::milliseconds idleTimeout{10000};
  // How long workers may take to finish once asked to end; then they are killed.
  std::chrono::milliseconds shutdownTimeout{30000};
  // A worker holding one request longer is killed and replaced; zero: no bound.
  std::chrono::milliseconds requestTimeout{0};
  // A request running longer is logged once; zero: no slow log.
  std::chrono::milliseconds slowThreshold{0};
  // Names the program in the log.
  std::string name = "nemvoweb";
  // The pool's own log file, reopened on HUP and USR1; empty: standard error
  // as it was given.
  std::string logPath;
  // Where the workers say what they do; not owned, at least maxWorkers places.
  TPoolBoard* board = nullptr;
  // The socket the workers take connections from: watched for connections
  // that wait while no worker is idle.
  int listenSocket = -1;
  // The name of a request phase as the workers number them, for the slow log.
  std::function<std::string(uint8_t)> phaseName;
  // Asked before a reload replaces anything: nullopt when the program may be
  // started anew (TReload's CheckAnew), otherwise why not; then the reload is
  // refused, saying so, and the workers serving go on as they were.
  std::function<std::optional<std::string>()> checkAnew;
  // A reload's start of the program anew in this process (TReload's
  // StartAnew): returns only when there was none, with why when it failed;
  // then, or when empty, the workers are replaced by this program.
  std::function<std::optional<std::string>(const std::vector<int>& workers)> startAnew;
  // Workers of this program's predecessor in the process, finishing their
  // requests (TakeReloadInheritance): reaped and logged, never replaced.
  std::vector<int> draining;
};

// Runs `worker` in child processes until asked to end; in each, what `worker`
// returns is the process's exit status, and its argument is the worker's
// place on the board. A worker ends too when the supervising process goes.
// Call it before anything starts a thread or loads a library that holds state
// across fork. Returns the supervising process's exit status.
int RunWorkerPool(const WorkerPoolOptions& options, const std::function<int(int place)>& worker);

}  // namespace nemvo::pool
