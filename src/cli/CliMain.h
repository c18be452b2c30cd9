// Entry of the command-line companion, separate from main() so tests can run commands in-process.
#pragma once

#include <QStringList>

// Runs one command line (without the program name); returns the exit status.
int RunCli(const QStringList& arguments);

// The hidden first argument that prints every command's options as JSON instead of running one; the build
// makes the manual page and the shell completions from it.
inline constexpr const char* kDescribeOption = "--describe-command-line";
