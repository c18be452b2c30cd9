// QProcess with an argument list: no shell ever sees a file name.
#include "platform/Process.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void ProcessPendingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void StartIn(QProcess& process, const QString& program, const QStringList& arguments)
{
    EndWithParent(process);
    process.setProgram(program);
    process.setArguments(arguments);
    const QFileInfo info(program);
    if (info.isAbsolute())
        process.setWorkingDirectory(info.absolutePath());
    process.start(QIODevice::ReadOnly);
}

const QString kCouldNotExecute = QStringLiteral("Could not execute command line!");

// Reads the merged output in pieces of at most 255 bytes; OnPiece answers true to stop reading.
QString ReadPieces(QProcess& process, const std::function<bool(const QString&)>& onPiece)
{
    QStringDecoder decoder(QStringDecoder::System);
    QString all;
    char buffer[255];
    for (;;) {
        if (process.bytesAvailable() == 0 && !process.waitForReadyRead(-1)) {
            if (process.bytesAvailable() == 0)
                break;
        }
        const qint64 got = process.read(buffer, sizeof buffer);
        if (got <= 0)
            continue;
        const QString piece = decoder.decode(QByteArrayView(buffer, got));
        all += piece;
        if (onPiece && onPiece(piece))
            break;
    }
    return all;
}

}   // namespace

void EndWithParent(QProcess& process)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended before the call took effect.
        if (::getppid() != parent)
            ::_exit(127);
    });
}

int RunAndWait(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    StartIn(process, program, arguments);
    if (!process.waitForStarted(-1))
        throw EProcessError(process.errorString());
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

QString RunCaptured(const QString& program, const QStringList& arguments)
{
    return RunWithProgress(program, arguments, nullptr);
}

QString RunWithProgress(const QString& program, const QStringList& arguments, const TToolProgress& progress)
{
    ProcessPendingEvents();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    StartIn(process, program, arguments);
    if (!process.waitForStarted(-1))
        throw EProcessError(kCouldNotExecute);
    int last = 0;
    QString output = ReadPieces(process, [&](const QString& piece) {
        if (!progress)
            return false;
        const QString window = PercentWindow(piece);
        if (window.isEmpty())
            return false;
        const int value = ParsePercent(window);
        if (value <= last || value >= 100)
            return false;
        last = value;
        const bool stop = progress(value);
        ProcessPendingEvents();
        if (stop) {
            process.kill();
            return true;
        }
        return false;
    });
    process.waitForFinished(-1);
    if (progress)
        progress(100);
    return output;
}

QString RunConsole(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    EndWithParent(process);
    process.setProgram(program);
    process.setArguments(arguments);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        return QStringLiteral("Error: Cannot start DOS application");
    QStringDecoder decoder(QStringDecoder::System);
    QString last;
    // Output that arrives after the last poll of a process that has just ended is read too.
    for (bool running = true; running;) {
        ProcessPendingEvents();
        running = !process.waitForFinished(50);
        const QByteArray bytes = process.readAll();
        if (!bytes.isEmpty())
            last = decoder.decode(bytes);
    }
    return last;
}

QString PercentWindow(const QString& piece)
{
    const qsizetype pos = piece.indexOf(QLatin1Char('%'));
    if (pos < 1)
        return {};
    const qsizetype start = qMax<qsizetype>(0, pos - 6);
    return piece.mid(start, pos - start + 1);
}

int ParsePercent(const QString& text)
{
    const qsizetype percent = text.indexOf(QLatin1Char('%'));
    if (percent == 0)
        return 0;
    QString s = percent < 0 ? text : text.left(percent);
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        s.truncate(dot);
    qsizetype lead = 0;
    while (lead < s.size() && s.at(lead).unicode() <= ' ')
        ++lead;
    s.remove(0, lead);
    if (s.isEmpty())
        return 0;
    const auto tail = [&](int n) {
        bool ok = false;
        const int v = s.right(n).toInt(&ok);
        return ok ? v : 255;
    };
    const int one = tail(1), two = tail(2), three = tail(3);
    if (one > 100)
        return 0;
    if (two > 100)
        return one;
    if (three > 100)
        return two;
    return three;
}
