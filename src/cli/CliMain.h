// Entry of the command-line companion, separate from main() so tests can run commands in-process.
#pragma once

#include <QStringList>

// Runs one command line (without the program name); returns the exit status.
int RunCli(const QStringList& arguments);
