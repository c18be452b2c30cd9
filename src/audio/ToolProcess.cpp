// QProcess polled with a short wait, so that a stop flag set by another thread ends the tool promptly.
#include "audio/ToolProcess.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

namespace {
constexpr int kPollMs = 40;
}   // namespace

int PercentSignReader(const QString& piece)
{
    const QString window = PercentWindow(piece);
    return window.isEmpty() ? -1 : ParsePercent(window);
}

QString LastOutputLine(const QString& output)
{
    QString text = output;
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        QString line = lines[i].trimmed();
        if (!line.isEmpty())
            return line;
    }
    return {};
}

TToolRunResult RunTool(const QString& program, const QStringList& arguments, const TToolProgress& progress,
                       const std::atomic<bool>* stop, const TPercentReader& reader)
{
    TToolRunResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Parallel jobs share no terminal: a tool that waits for input would wait forever.
    process.setStandardInputFile(QProcess::nullDevice());
    EndWithParent(process);
    process.setProgram(program);
    process.setArguments(arguments);
    const QFileInfo info(program);
    if (info.isAbsolute())
        process.setWorkingDirectory(info.absolutePath());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        result.StartError = process.errorString();
        return result;
    }
    result.Started = true;

    const TPercentReader& read = reader ? reader : TPercentReader(PercentSignReader);
    QStringDecoder decoder(QStringDecoder::System);
    int last = 0;
    bool stopped = false;
    const auto drain = [&] {
        char buffer[255];
        while (process.bytesAvailable() > 0) {
            const qint64 got = process.read(buffer, sizeof buffer);
            if (got <= 0)
                break;
            const QString piece = decoder.decode(QByteArrayView(buffer, got));
            result.Output += piece;
            if (!progress || stopped)
                continue;
            const int value = read(piece);
            if (value > last && value < 100) {
                last = value;
                if (progress(value))
                    stopped = true;
            }
        }
    };
    for (;;) {
        if (stop && stop->load())
            stopped = true;
        if (stopped) {
            process.kill();
            break;
        }
        const bool ready = process.waitForReadyRead(kPollMs);
        drain();
        if (!ready && process.state() == QProcess::NotRunning)
            break;
    }
    process.waitForFinished(-1);
    drain();
    result.Stopped = stopped;
    result.NormalExit = !stopped && process.exitStatus() == QProcess::NormalExit;
    result.ExitCode = process.exitCode();
    if (progress)
        progress(100);
    return result;
}
