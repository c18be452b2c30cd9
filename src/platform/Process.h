// Runners for external programs. Programs get an argument list and are never started through a shell.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

// Raised when a program cannot be started.
class EProcessError : public std::runtime_error {
public:
    explicit EProcessError(const QString& message) : std::runtime_error(message.toStdString()), FMessage(message) {}
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

class QProcess;
// Makes the program Process starts end when this process ends, even by SIGKILL, so that no tool runs on
// orphaned and finishes a file nobody waits for.
void EndWithParent(QProcess& process);

// Gets each new percentage; answers true to stop the program.
using TToolProgress = std::function<bool(int percent)>;

// Runs Program in its own folder and waits for it; returns its exit code. Raises EProcessError when it
// cannot be started.
int RunAndWait(const QString& program, const QStringList& arguments);
// Runs Program in its own folder with standard output and standard error read together; returns all of it.
// Raises EProcessError("Could not execute command line!") when it cannot be started.
QString RunCaptured(const QString& program, const QStringList& arguments);
// As RunCaptured, and reports the percentages the program prints. Progress gets a value only when it is
// above the last one reported and below 100; 100 is always reported at the end. When Progress answers
// true the program is ended and reading stops.
QString RunWithProgress(const QString& program, const QStringList& arguments, const TToolProgress& progress);
// Runs the program with a pipe for its input and output and returns the last piece of output read,
// or "Error: Cannot start DOS application" when it cannot be started.
QString RunConsole(const QString& program, const QStringList& arguments);
// The percentage in a piece of tool output: Text holds the up to seven characters that end with "%".
int ParsePercent(const QString& text);
// The seven characters ending with the first "%" of Piece, when that "%" stands at position 2 or later
// (counting from 1); empty otherwise.
QString PercentWindow(const QString& piece);
