// The command set: the root command `main` (the HTTP server) and its sub-commands.
#pragma once

#include <optional>

namespace boot {

// Answers a command line that asks for help ("-h", "--help", "help", "help COMMAND") or that no
// command takes, before any start-up step: no configuration, database or Redis is needed. Answers
// the exit status, or nothing when the command line names a command to run.
std::optional<int> AnswerHelp(int argc, char** argv);

// Builds the command tree and runs the command named on the command line; returns the exit
// status of a command that returns.
int Run(int argc, char** argv);

}  // namespace boot
