// The decode and encode steps: tool command lines over the shared runner, temporary names beside the output.
#include "audio/AudioSteps.h"

#include "audio/ToolOptions.h"
#include "audio/ToolProcess.h"
#include "formats/flac/FlacTag.h"
#include "formats/mp4/MP4Properties.h"
#include "formats/toolkit/ByteOrder.h"
#include "platform/NewFile.h"
#include "platform/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace {

// A hidden name beside Out with Out's extension (ffmpeg and the Java port go by it).
QString TempBeside(const QString& out)
{
    const QFileInfo info(out);
    return NewFileTempName(info.absolutePath(), info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix());
}

// Out is never replaced; a taken name fails the step, since callers read the result under Out.
bool Place(const QString& temp, const QString& out, TStepControl& control)
{
    if (control.KeepPrivate) {
        control.Made = temp;
        return true;
    }
    QString placed, error;
    if (!PlaceNewFile(temp, out, &placed, &error, false)) {
        control.Error = error;
        return false;
    }
    control.Made = placed;
    return true;
}

// The lines of a tool's output that name an error, first and last; the last line when none does. A decoder
// state printed under an error line belongs to it: some failures print no error code of their own.
QString ErrorLines(const QString& output)
{
    QString text = output;
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList found;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i].trimmed();
        if (!line.contains(QLatin1String("error"), Qt::CaseInsensitive))
            continue;
        const QString next = i + 1 < lines.size() ? lines[i + 1].trimmed() : QString();
        if (next.startsWith(QLatin1String("state =")))
            line += QStringLiteral(" (") + next + QLatin1Char(')');
        if (!found.contains(line))
            found << line;
    }
    if (found.isEmpty())
        return LastOutputLine(output);
    return found.size() == 1 ? found.first() : found.first() + QStringLiteral("; ") + found.last();
}

QString ToolFailure(const QString& tool, const TToolRunResult& run)
{
    // The decoder's own reason for a damaged source comes before its closing lines.
    const QString line = tool == QLatin1String("flac") ? ErrorLines(run.Output) : LastOutputLine(run.Output);
    QString text = run.NormalExit ? QStringLiteral("%1 завершилась с кодом %2").arg(tool).arg(run.ExitCode)
                                  : QStringLiteral("%1 завершилась аварийно").arg(tool);
    if (!line.isEmpty())
        text += QStringLiteral(": ") + line.left(300);
    return text;
}

// What a step runs: the tool, the arguments around the temporary output, and what else judges the run.
struct TStep {
    QString Tool;
    QString Program;      // when not the tool found by name (the Java port)
    QStringList Prefix;   // arguments before the rest (java -jar JAR)
    std::function<QStringList(const QString& temp)> Arguments;
    TPercentReader Reader;
    std::function<QString(const TToolRunResult&)> Judge;   // an error text, or empty when the run is good
};

bool RunStep(const TStep& step, const QString& out, TStepControl& control)
{
    control.Error.clear();
    control.Stopped = false;
    control.Made.clear();
    if (control.Stop && control.Stop->load()) {
        control.Stopped = true;
        return false;
    }
    QString program = step.Program;
    if (program.isEmpty()) {
        program = ToolPath(step.Tool);
        if (program.isEmpty()) {
            control.Error = MissingToolText(step.Tool);
            if (control.Progress)
                control.Progress(100);
            return false;
        }
    }
    const QString temp = TempBeside(out);
    QFile::remove(temp);
    const TToolRunResult run =
        RunTool(program, step.Prefix + step.Arguments(temp), control.Progress, control.Stop, step.Reader);
    const auto fail = [&](const QString& why) {
        QFile::remove(temp);
        control.Error = why;
        return false;
    };
    if (!run.Started)
        return fail(QStringLiteral("не удалось запустить %1: %2").arg(step.Tool, run.StartError));
    if (run.Stopped) {
        control.Stopped = true;
        return fail(QString());
    }
    if (!run.Succeeded())
        return fail(ToolFailure(step.Tool, run));
    if (step.Judge) {
        const QString why = step.Judge(run);
        if (!why.isEmpty())
            return fail(why);
    }
    const QFileInfo made(temp);
    if (!made.isFile() || made.size() == 0)
        return fail(QStringLiteral("%1 не создала файл").arg(step.Tool));
    // Some tools copy the source's permissions: a read-only source would give a read-only result.
    QFile::setPermissions(temp, QFile::permissions(temp) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    if (!Place(temp, out, control))
        return fail(control.Error);
    return true;
}

TStep Ffmpeg(const QString& in, const QStringList& codec, const QString& format)
{
    TStep step;
    step.Tool = QStringLiteral("ffmpeg");
    step.Arguments = [in, codec, format](const QString& temp) {
        // The first sound stream only: a cover is a video stream to ffmpeg.
        return QStringList{QStringLiteral("-hide_banner"),
                           QStringLiteral("-nostdin"),
                           QStringLiteral("-v"),
                           QStringLiteral("error"),
                           QStringLiteral("-y"),
                           QStringLiteral("-i"),
                           in,
                           QStringLiteral("-map"),
                           QStringLiteral("0:a:0"),
                           QStringLiteral("-vn"),
                           QStringLiteral("-map_metadata"),
                           QStringLiteral("-1")} +
               codec + QStringList{QStringLiteral("-f"), format, temp};
    };
    return step;
}

TStep FfmpegDecode(const QString& in) { return Ffmpeg(in, {}, QStringLiteral("wav")); }

QString JarPath() { return ToolPath(QStringLiteral("jmac.jar")); }

// The Java port prints "Progress: 25.0" and answers every failure with exit status 0 and a stack trace.
TStep Monkey(const QStringList& arguments, TStepControl& control, bool& ready)
{
    TStep step;
    step.Tool = QStringLiteral("jmac");
    ready = false;
    const QString java = ToolPath(QStringLiteral("java"));
    const QString jar = JarPath();
    if (java.isEmpty()) {
        control.Error = QStringLiteral("для APE нужна среда Java: ") + MissingToolText(QStringLiteral("java"));
        return step;
    }
    if (jar.isEmpty()) {
        control.Error = MissingToolText(QStringLiteral("jmac.jar"));
        return step;
    }
    ready = true;
    step.Program = java;
    step.Prefix = {QStringLiteral("-jar"), jar};
    step.Arguments = [arguments](const QString& temp) { return QStringList(arguments) << temp; };
    step.Reader = [](const QString& piece) {
        static const QRegularExpression re(QStringLiteral("Progress:\\s*(\\d+)"));
        const QRegularExpressionMatch m = re.match(piece);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    step.Judge = [](const TToolRunResult& run) {
        const QStringList lines = run.Output.split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (line.contains(QLatin1String("Exception")) || line.contains(QLatin1String("Error")))
                return QStringLiteral("jmac: ") + line.trimmed().left(200);
        }
        return QString();
    };
    return step;
}

bool Unready(TStepControl& control)
{
    control.Stopped = false;
    if (control.Progress)
        control.Progress(100);
    return false;
}

TStep Simple(const QString& tool, std::function<QStringList(const QString&)> arguments)
{
    TStep step;
    step.Tool = tool;
    step.Arguments = std::move(arguments);
    return step;
}

}   // namespace

QString ToolPackage(const QString& tool)
{
    static const QHash<QString, QString> packages = {
        {QStringLiteral("lame"), QStringLiteral("lame")},
        {QStringLiteral("flac"), QStringLiteral("flac")},
        {QStringLiteral("oggenc"), QStringLiteral("vorbis-tools")},
        {QStringLiteral("oggdec"), QStringLiteral("vorbis-tools")},
        {QStringLiteral("opusenc"), QStringLiteral("opus-tools")},
        {QStringLiteral("opusdec"), QStringLiteral("opus-tools")},
        {QStringLiteral("faad"), QStringLiteral("faad")},
        {QStringLiteral("ffmpeg"), QStringLiteral("ffmpeg")},
        {QStringLiteral("java"), QStringLiteral("default-jre-headless")},
        {QStringLiteral("jmac.jar"), QStringLiteral("libjmac-java")},
    };
    return packages.value(tool, tool);
}

QString ToolPath(const QString& tool)
{
    if (tool == QLatin1String("jmac.jar")) {
        for (const QString& candidate :
             {AppFolder() + QStringLiteral("encoder-decoder/jmac.jar"), QStringLiteral("/usr/share/java/jmac.jar")}) {
            if (QFileInfo(candidate).isFile())
                return candidate;
        }
        return {};
    }
    return FindTool(tool);
}

QString MissingToolText(const QString& tool)
{
    const QString what = tool.endsWith(QLatin1String(".jar")) ? QStringLiteral("не найден файл %1")
                                                              : QStringLiteral("не найдена программа %1");
    return what.arg(tool) + QStringLiteral(" (установите пакет Debian «%1»)").arg(ToolPackage(tool));
}

bool DecodeMp3(const QString& in, const QString& out, TStepControl& control)
{
    return RunStep(Simple(QStringLiteral("lame"),
                          [in](const QString& temp) {
                              return QStringList{QStringLiteral("--decode"), in, temp};
                          }),
                   out, control);
}

bool DecodeOgg(const QString& in, const QString& out, TStepControl& control)
{
    return RunStep(Simple(QStringLiteral("oggdec"),
                          [in](const QString& temp) {
                              return QStringList{in, QStringLiteral("-o"), temp};
                          }),
                   out, control);
}

bool DecodeOpus(const QString& in, const QString& out, TStepControl& control)
{
    return RunStep(Simple(QStringLiteral("opusdec"),
                          [in](const QString& temp) {
                              return QStringList{in, temp};
                          }),
                   out, control);
}

bool DecodeFlac(const QString& in, const QString& out, const QString& options, TStepControl& control)
{
    const QStringList opt = SplitOptions(options);
    return RunStep(Simple(QStringLiteral("flac"),
                          [in, opt](const QString& temp) {
                              // No -F: a damaged source must fail, not give a shorter or damaged WAV.
                              return QStringList{QStringLiteral("-d"), QStringLiteral("-f")} + opt +
                                     QStringList{QStringLiteral("--output-name=") + temp, in};
                          }),
                   out, control);
}

bool DecodeApe(const QString& in, const QString& out, TStepControl& control)
{
    bool ready = false;
    const TStep step = Monkey({QStringLiteral("d"), in}, control, ready);
    return ready ? RunStep(step, out, control) : Unready(control);
}

bool DecodeWma(const QString& in, const QString& out, TStepControl& control)
{
    return RunStep(FfmpegDecode(in), out, control);
}

bool DecodeAlac(const QString& in, const QString& out, TStepControl& control)
{
    TMP4Properties properties;
    if (!ReadMP4PropertiesFromFile(in, properties) || properties.Codec != mcALAC) {
        control.Error = QStringLiteral("файл не содержит ALAC");
        return Unready(control);
    }
    return RunStep(FfmpegDecode(in), out, control);
}

bool DecodeAac(const QString& in, const QString& out, TStepControl& control)
{
    return RunStep(Simple(QStringLiteral("faad"),
                          [in](const QString& temp) {
                              return QStringList{QStringLiteral("-o"), temp, in};
                          }),
                   out, control);
}

bool DecodeAiff(const QString& in, const QString& out, TStepControl& control)
{
    return RunStep(FfmpegDecode(in), out, control);
}

bool EncodeMp3(const QString& in, const QString& out, const QString& options, TStepControl& control)
{
    const QStringList opt = SplitOptions(options);
    return RunStep(Simple(QStringLiteral("lame"),
                          [in, opt](const QString& temp) {
                              return opt + QStringList{in, temp};
                          }),
                   out, control);
}

bool EncodeFlac(const QString& in, const QString& out, const QString& options, TStepControl& control)
{
    const QStringList opt = SplitOptions(options);
    return RunStep(Simple(QStringLiteral("flac"),
                          [in, opt](const QString& temp) {
                              return QStringList{QStringLiteral("-f")} + opt +
                                     QStringList{QStringLiteral("--output-name=") + temp, in};
                          }),
                   out, control);
}

bool EncodeAlac(const QString& in, const QString& out, const QString& options, TStepControl& control)
{
    QStringList codec;
    if (!AlacFfmpegArguments(options, codec, control.Error))
        return Unready(control);
    return RunStep(Ffmpeg(in, codec, QStringLiteral("ipod")), out, control);
}

bool EncodeAac(const QString& in, const QString& out, const QString& options, int codec, TStepControl& control)
{
    QStringList arguments;
    if (!AacFfmpegArguments(options, codec, arguments, control.Error))
        return Unready(control);
    return RunStep(Ffmpeg(in, arguments, QStringLiteral("ipod")), out, control);
}

bool EncodeApe(const QString& in, const QString& out, const QString& options, TStepControl& control)
{
    QString command;
    if (!ApeCompressCommand(options, command, control.Error))
        return Unready(control);
    bool ready = false;
    const TStep step = Monkey({command, in}, control, ready);
    return ready ? RunStep(step, out, control) : Unready(control);
}

bool EncodeOgg(const QString& in, const QString& out, const QString& options, TStepControl& control)
{
    const QStringList opt = SplitOptions(options);
    return RunStep(Simple(QStringLiteral("oggenc"),
                          [in, opt](const QString& temp) {
                              return opt + QStringList{in, QStringLiteral("-o"), temp};
                          }),
                   out, control);
}

bool EncodeWma(const QString& in, const QString& out, const QString& options, TStepControl& control)
{
    QStringList codec;
    if (!WmaFfmpegArguments(options, codec, control.Error))
        return Unready(control);
    return RunStep(Ffmpeg(in, codec, QStringLiteral("asf")), out, control);
}

bool EncodeOpus(const QString& in, const QString& out, const QString& options, TStepControl& control)
{
    const QStringList opt = SplitOptions(options);
    return RunStep(Simple(QStringLiteral("opusenc"),
                          [in, opt](const QString& temp) {
                              return opt + QStringList{in, temp};
                          }),
                   out, control);
}

qint64 CueFrameSample(qint64 frame, int rate)
{
    const qint64 scaled = frame * rate;
    return scaled % 75 == 0 ? scaled / 75 : qint64(std::llround(double(scaled) / 75.0));
}

bool DecodeFlacRange(const QString& in, const QString& out, const TAudioRange& range, TStepControl& control)
{
    if (range.Whole())
        return DecodeFlac(in, out, QString(), control);
    TFlacTag flac;
    if (flac.LoadFromFile(in, TPictureData::Skip) != 0 || flac.SampleRate() <= 0) {
        control.Error = QStringLiteral("не прочитан заголовок FLAC");
        return Unready(control);
    }
    const qint64 start = CueFrameSample(range.Start, flac.SampleRate());
    QString options = QStringLiteral("--skip=%1").arg(start);
    if (range.End >= 0) {
        const qint64 end = CueFrameSample(range.End, flac.SampleRate());
        if (end <= start || (flac.Samples() > 0 && end > flac.Samples())) {
            control.Error = QStringLiteral("трек вне звука файла");
            return Unready(control);
        }
        options += QStringLiteral(" --until=%1").arg(end);
    }
    return DecodeFlac(in, out, options, control);
}

namespace {

// Where the samples of a PCM WAV lie: its "fmt " chunk whole, and its "data" chunk.
struct TWavLayout {
    QByteArray Format;   // the fmt chunk's body
    int Rate = 0;
    int BlockAlign = 0;
    qint64 DataStart = 0;
    qint64 DataSize = 0;
};

bool ReadWavLayout(QFile& file, TWavLayout& layout)
{
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !(head.startsWith("RIFF") || head.startsWith("RF64")) || head.mid(8, 4) != "WAVE")
        return false;
    qint64 ds64Data = -1;
    for (qint64 at = 12; at + 8 <= file.size();) {
        if (!file.seek(at))
            return false;
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8)
            return false;
        const qint64 size = Bytes::LE32(chunk.constData() + 4);
        const QByteArray id = chunk.left(4);
        if (id == "ds64") {
            const QByteArray body = file.read(24);
            if (body.size() == 24)
                ds64Data = qint64(Bytes::LE64(body.constData() + 8));
        } else if (id == "fmt ") {
            layout.Format = file.read(qMin<qint64>(size, 4096));
            if (layout.Format.size() < 16)
                return false;
            layout.Rate = int(Bytes::LE32(layout.Format.constData() + 4));
            layout.BlockAlign = Bytes::LE16(layout.Format.constData() + 12);
        } else if (id == "data") {
            layout.DataStart = at + 8;
            // A streamed or 64-bit file says 0 or 0xFFFFFFFF here: its data runs to the end of the file.
            qint64 data = size;
            if (ds64Data >= 0 && size == 0xFFFFFFFF)
                data = ds64Data;
            if (data == 0 || data == 0xFFFFFFFF || layout.DataStart + data > file.size())
                data = file.size() - layout.DataStart;
            layout.DataSize = data;
            return !layout.Format.isEmpty() && layout.Rate > 0 && layout.BlockAlign > 0;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

}   // namespace

bool CutWav(const QString& in, const QString& out, const TAudioRange& range, TStepControl& control)
{
    control.Error.clear();
    control.Stopped = false;
    control.Made.clear();
    QFile source(in);
    TWavLayout layout;
    if (!source.open(QIODevice::ReadOnly)) {
        control.Error = QStringLiteral("не открыт файл %1: %2").arg(in, source.errorString());
        return false;
    }
    if (!ReadWavLayout(source, layout)) {
        control.Error = QStringLiteral("%1 не файл WAV с PCM").arg(in);
        return false;
    }
    const qint64 samples = layout.DataSize / layout.BlockAlign;
    const qint64 first = CueFrameSample(qMax<qint64>(0, range.Start), layout.Rate);
    const qint64 last = range.End < 0 ? samples : CueFrameSample(range.End, layout.Rate);
    if (first > samples || last > samples || last < first) {
        control.Error = QStringLiteral("трек вне звука файла");
        return false;
    }
    const qint64 bytes = (last - first) * layout.BlockAlign;
    if (bytes > 0xFFFFFFFFLL - 64) {
        control.Error = QStringLiteral("трек длиннее, чем вмещает WAV");
        return false;
    }
    const QString temp = TempBeside(out);
    QFile target(temp);
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        control.Error = target.errorString();
        return false;
    }
    const auto fail = [&](const QString& why) {
        target.close();
        QFile::remove(temp);
        control.Error = why;
        return false;
    };
    const auto le32 = [](qint64 value) {
        char b[4];
        Bytes::PutLE32(b, quint32(value));
        return QByteArray(b, 4);
    };
    const qint64 formatSize = layout.Format.size();
    const QByteArray format = layout.Format + QByteArray(formatSize & 1, '\0');
    const QByteArray header = "RIFF" + le32(4 + 8 + format.size() + 8 + bytes + (bytes & 1)) + "WAVEfmt " +
                              le32(formatSize) + format + "data" + le32(bytes);
    if (target.write(header) != header.size())
        return fail(target.errorString());
    if (!source.seek(layout.DataStart + first * layout.BlockAlign))
        return fail(source.errorString());
    constexpr qint64 kPiece = 1 << 20;
    for (qint64 done = 0; done < bytes;) {
        if (control.Stop && control.Stop->load()) {
            control.Stopped = true;
            return fail(QString());
        }
        const QByteArray piece = source.read(qMin(kPiece, bytes - done));
        if (piece.isEmpty())
            return fail(QStringLiteral("файл %1 короче, чем говорит его заголовок").arg(in));
        if (target.write(piece) != piece.size())
            return fail(target.errorString());
        done += piece.size();
        if (control.Progress && control.Progress(int(done * 100 / bytes))) {
            control.Stopped = true;
            return fail(QString());
        }
    }
    if ((bytes & 1) && target.write("\0", 1) != 1)
        return fail(target.errorString());
    if (!target.flush())
        return fail(target.errorString());
    target.close();
    if (!Place(temp, out, control))
        return fail(control.Error);
    return true;
}

bool MoveWav(const QString& in, const QString& out, TStepControl& control)
{
    control.Error.clear();
    control.Stopped = false;
    control.Made.clear();
    const QString temp = TempBeside(out);
    if (!MoveToNewFile(in, temp, &control.Error))
        return false;
    if (!Place(temp, out, control)) {
        QFile::remove(temp);
        return false;
    }
    return true;
}
