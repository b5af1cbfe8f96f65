// The command set: the root command `main` (the HTTP server) and its sub-commands.
#pragma once

namespace boot {

// Builds the command tree and runs the command named on the command line; returns the exit
// status of a command that returns.
int Run(int argc, char** argv);

}  // namespace boot
