#pragma once
// Before a reload replaces the running program by the one installed at its
// path, that one is made to show that it starts at all: a file cut short by
// an interrupted copy, one built against a library the machine lacks, or one
// that rejects the configuration would otherwise take the place of a working
// program, and the service would end with it.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace nemvo::pool {

// Runs `command` (the program's path first) with standard input from
// /dev/null, its signals unblocked and at their defaults, and waits at most
// `limit` for it to end. nullopt when it ended with status 0; otherwise why
// not, with the first line it wrote, if any. A program still running at the
// limit is killed, with the processes it started. Called by a process that blocks SIGCHLD or reaps only the
// children it knows: this one is reaped here.
std::optional<std::string> CheckProgram(const std::vector<std::string>& command, std::chrono::milliseconds limit);

}  // namespace nemvo::pool
