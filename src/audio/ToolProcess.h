// One run of an encoder or decoder on any thread: its exit status, its output, its progress, and a stop flag
// that another thread may set to end it at once.
#pragma once

#include "platform/Process.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// The percentage in a piece of a tool's output, or -1 when the piece holds none.
using TPercentReader = std::function<int(const QString& piece)>;

struct TToolRunResult {
    bool Started = false;
    bool Stopped = false;      // ended because the stop flag was set
    bool NormalExit = false;   // false when the tool crashed or was killed
    int ExitCode = -1;
    QString Output;       // standard output and standard error together
    QString StartError;   // why it could not be started

    bool Succeeded() const { return Started && !Stopped && NormalExit && ExitCode == 0; }
};

// Runs Program with Arguments in the program's folder, standard input empty. Progress gets values as
// RunWithProgress gives them (rising, below 100, and 100 once at the end); answering true stops the tool,
// as does Stop becoming true. Reader finds the percentage in each piece of output (the "%" form when empty).
TToolRunResult RunTool(const QString& program, const QStringList& arguments, const TToolProgress& progress = {},
                       const std::atomic<bool>* stop = nullptr, const TPercentReader& reader = {});

// The percentage in "NN%" output, as the window runners read it.
int PercentSignReader(const QString& piece);
// The last non-empty line of Output, for messages.
QString LastOutputLine(const QString& output);
