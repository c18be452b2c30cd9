// The export to an iPod over the converter's decode and encode steps.
#include "devices/IPodExport.h"

#include "audio/AudioSteps.h"
#include "audio/AudioTools.h"
#include "devices/IPodDevice.h"
#include "formats/cue/CueSheet.h"
#include "metadata/CoverPicture.h"
#include "metadata/Covers.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

QString Ext(const QString& file) { return QFileInfo(file).suffix().toLower(); }

bool IsConverted(const QString& ext)
{
    return ext == QLatin1String("ogg") || ext == QLatin1String("wma") || ext == QLatin1String("flac") ||
           ext == QLatin1String("ape");
}

bool IsCopied(const QString& ext)
{
    return ext == QLatin1String("mp3") || ext == QLatin1String("mp4") || ext == QLatin1String("m4a") ||
           ext == QLatin1String("m4b") || ext == QLatin1String("wav");
}

// The cover of File as JPEG bytes; the shared picture is left as it was.
QByteArray SourceCover(const QString& file)
{
    const TCoverPicture saved = CoverPicture();
    QByteArray jpeg;
    if (ReadCover(file))
        jpeg = CoverPicture().JpegBytes();
    CoverPicture() = saved;
    return jpeg;
}

// A step's progress moves the export's bar from Base by up to 100, and the export's stop ends the tool.
TStepControl Control(TProgressSink& progress, int base)
{
    TStepControl control;
    control.Progress = [&progress, base](int percent) {
        progress.SetPosition(base + percent);
        return progress.Stopped();
    };
    return control;
}

// Removes the file when it goes out of scope, unless kept.
struct TTempFile {
    QString Path;
    ~TTempFile()
    {
        if (!Path.isEmpty())
            QFile::remove(Path);
    }
};

}   // namespace

QString IPodExportFolder()
{
    QString folder = WorkTempFolder() + QStringLiteral("/iPodExport");
    QDir().mkpath(folder);
    return folder;
}

QString IPodExportName(const TSong& song, const QString& extension, QChar symbol)
{
    if (IsNotAdmissibleChar(symbol) || symbol == QLatin1Char('.') || symbol.unicode() < 0x20)
        symbol = QLatin1Char('_');
    QString name = QStringLiteral("%1 - %2.%3").arg(song.Artist, song.Title, extension);
    ReplaceNotAdmissible(name, symbol);
    for (QChar& c : name) {
        if (c.unicode() < 0x20)
            c = symbol;
    }
    // A leading dot hides the file, and "." or ".." alone name folders.
    if (name.startsWith(QLatin1Char('.')))
        name[0] = symbol;
    return name;
}

QString IPodExportPath(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    const QString folder = QDir::cleanPath(IPodExportFolder());
    QString path = UniqueFileName(folder + QLatin1Char('/') + name);
    if (QFileInfo(QDir::cleanPath(path)).path() != folder)
        return {};
    return path;
}

QString TIPodExport::OutputPath(const TSong& song, const QString& extension) const
{
    return IPodExportPath(IPodExportName(song, extension, ReplaceSymbol));
}

QString FlacCueTime(const QString& cueTime)
{
    const QStringList parts = cueTime.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 3)
        return {};
    bool ok1 = false, ok2 = false, ok3 = false;
    const int minutes = parts[0].toInt(&ok1);
    const int seconds = parts[1].toInt(&ok2);
    const int frames = parts[2].toInt(&ok3);
    if (!ok1 || !ok2 || !ok3 || minutes < 0 || seconds < 0 || seconds > 59 || frames < 0 || frames > 74)
        return {};
    const double s = seconds + frames / 75.0;
    return QStringLiteral("%1:%2").arg(minutes).arg(QString::number(s, 'f', 2), 5, QLatin1Char('0'));
}

int IPodExportWeight(const QString& file)
{
    const QString ext = Ext(file);
    return IsConverted(ext) ? 200 : IsCopied(ext) ? 1 : 0;
}

bool IsIPodExportable(const QString& file) { return IPodExportWeight(file) > 0; }

QString IPodExportMask() { return QStringLiteral("*.mp3;*.flac;*.ogg;*.mp4;*.m4a;*.m4b;*.ape;*.wma;*.wav"); }

TIPodExport::TIPodExport(TiPod& ipod, TProgressSink& progress) : FIPod(ipod), FProgress(progress)
{
    // A stop ends a copy onto the device where it stands, and the copy goes.
    FIPod.Stopped = [this] { return FProgress.Stopped(); };
}

TIPodExport::~TIPodExport() { FIPod.Stopped = nullptr; }

void TIPodExport::Run(const QStringList& files)
{
    FPosition = 0;
    FMaximum = 0;
    for (const QString& file : files)
        FMaximum += IPodExportWeight(file);
    FProgress.SetMaximum(FMaximum);
    FProgress.SetPosition(0);
    for (const QString& file : files) {
        if (FProgress.Stopped())
            break;
        FProgress.SetItem(QFileInfo(file).fileName());
        ExportToIPod(file);
        FPosition += IPodExportWeight(file);
        FProgress.SetPosition(FPosition);
    }
    FProgress.SetMaximum(0);
}

bool TIPodExport::Failed(const QString& name, const QString& reason)
{
    FErrors.append(QStringLiteral("%1: %2").arg(name, reason));
    return false;
}

bool TIPodExport::Finish(const QString& output, const TSong& song, const QByteArray& cover)
{
    TTempFile made{output};
    const QString name = QFileInfo(output).fileName();
    if (!WriteSong(output, song))
        return Failed(name, QStringLiteral("теги не записаны: ") + LastWriteError());
    if (!cover.isEmpty()) {
        const TCoverPicture saved = CoverPicture();
        const bool ok = CoverPicture().LoadFromJpeg(cover) && WriteCover(output);
        CoverPicture() = saved;
        if (!ok)
            return Failed(name, QStringLiteral("обложка не записана: ") + LastWriteError());
    }
    if (!FIPod.AddFile(output))
        return Failed(name, FIPod.Error());
    ++FAdded;
    return true;
}

bool TIPodExport::ExportToIPod(const QString& file)
{
    const QString ext = Ext(file);
    const QString name = QFileInfo(file).fileName();
    if (IsCopied(ext)) {
        if (!FIPod.AddFile(file))
            return Failed(name, FIPod.Error());
        ++FAdded;
        return true;
    }
    if (!IsConverted(ext)) {
        FRefused.append(file);
        return false;
    }
    if (QString reason; !FIPod.Writable(&reason))
        return Failed(name, reason);

    const QByteArray cover = SourceCover(file);
    if (ext == QLatin1String("flac") || ext == QLatin1String("ape")) {
        const QString cue =
            QFileInfo(file).path() + QLatin1Char('/') + QFileInfo(file).completeBaseName() + QStringLiteral(".cue");
        if (QFileInfo(cue).isFile()) {
            const TCutAnswer answer = AskCut ? AskCut(file) : TCutAnswer::Yes;
            if (answer == TCutAnswer::Cancel)
                return false;
            if (answer == TCutAnswer::Yes)
                return ext == QLatin1String("flac") ? CutFlac(file, cue, cover) : CutApe(file, cue, cover);
        }
    }
    TSong song;
    ReadSong(file, song);
    return ConvertWhole(file, song, cover);
}

bool TIPodExport::ConvertWhole(const QString& file, const TSong& song, const QByteArray& cover)
{
    const QString ext = Ext(file);
    const QString name = QFileInfo(file).fileName();
    TTempFile wav{IPodExportPath(QStringLiteral("decoded.wav"))};
    TStepControl decode = Control(FProgress, FPosition);
    bool decoded = false;
    if (ext == QLatin1String("ogg"))
        decoded = DecodeOgg(file, wav.Path, decode);
    else if (ext == QLatin1String("wma"))
        decoded = DecodeWma(file, wav.Path, decode);
    else if (ext == QLatin1String("flac"))
        decoded = DecodeFlac(file, wav.Path, QString(), decode);
    else
        decoded = DecodeApe(file, wav.Path, decode);
    if (!decoded)
        return Failed(name, decode.Stopped ? QStringLiteral("остановлено") : decode.Error);

    const bool toMp3 = ext == QLatin1String("ogg") || ext == QLatin1String("wma");
    const QString output = OutputPath(song, toMp3 ? QStringLiteral("mp3") : QStringLiteral("m4a"));
    if (output.isEmpty())
        return Failed(name, QStringLiteral("из тегов не получилось имя временного файла"));
    TStepControl encode = Control(FProgress, FPosition + 100);
    const bool encoded = toMp3 ? EncodeMp3(wav.Path, output,
                                           QStringLiteral("-b %1").arg(StandardMp3Bitrate(song.Performance.BitRateInt)),
                                           encode)
                               : EncodeAlac(wav.Path, output, QString(), encode);
    if (!encoded) {
        QFile::remove(output);
        return Failed(name, encode.Stopped ? QStringLiteral("остановлено") : encode.Error);
    }
    return Finish(output, song, cover);
}

bool TIPodExport::CutFlac(const QString& file, const QString& cue, const QByteArray& cover)
{
    const QString name = QFileInfo(file).fileName();
    TCueSheet sheet;
    TSongs songs;
    if (!sheet.LoadFromFile(cue) || sheet.Count() == 0 || !ReadCueSongs(cue, songs) || songs.Count() != sheet.Count())
        return Failed(QFileInfo(cue).fileName(), QStringLiteral("лист cue не прочитан"));
    const int n = sheet.Count();
    FMaximum += 200 * (n - 1);
    FProgress.SetMaximum(FMaximum);
    for (int i = 0; i < n; ++i) {
        if (FProgress.Stopped())
            return false;
        const QString start = FlacCueTime(sheet.Tracks[i].Index[1]);
        const QString end = i + 1 < n ? FlacCueTime(sheet.Tracks[i + 1].Index[1]) : QString();
        if (start.isEmpty() || (i + 1 < n && end.isEmpty()))
            return Failed(name, QStringLiteral("в листе cue нет времени INDEX 01 трека %1").arg(i + 1));
        QString options = QStringLiteral("--skip=") + start;
        if (!end.isEmpty())
            options += QStringLiteral(" --until=") + end;
        TSong song = songs[i];
        TTempFile wav{IPodExportPath(QStringLiteral("decoded.wav"))};
        TStepControl decode = Control(FProgress, FPosition);
        if (!DecodeFlac(file, wav.Path, options, decode))
            return Failed(name, decode.Stopped ? QStringLiteral("остановлено") : decode.Error);
        const QString output = OutputPath(song, QStringLiteral("m4a"));
        if (output.isEmpty())
            return Failed(name, QStringLiteral("из тегов не получилось имя временного файла"));
        TStepControl encode = Control(FProgress, FPosition + 100);
        if (!EncodeAlac(wav.Path, output, QString(), encode)) {
            QFile::remove(output);
            return Failed(name, encode.Stopped ? QStringLiteral("остановлено") : encode.Error);
        }
        if (!Finish(output, song, cover))
            return false;
        FPosition += 200;
        FProgress.SetPosition(FPosition);
    }
    FPosition -= 200;   // Run adds the file's own 200
    return true;
}

bool TIPodExport::CutApe(const QString& file, const QString& cue, const QByteArray& cover)
{
    const QString name = QFileInfo(file).fileName();
    TTempFile wav{IPodExportPath(QStringLiteral("decoded.wav"))};
    TStepControl decode = Control(FProgress, FPosition);
    if (!DecodeApe(file, wav.Path, decode))
        return Failed(name, decode.Stopped ? QStringLiteral("остановлено") : decode.Error);

    const QString shntool = FindTool(QStringLiteral("shntool"));
    if (shntool.isEmpty())
        return Failed(name, MissingToolText(QStringLiteral("shntool")));
    // The pieces get a folder of their own, so that removing them never touches anything else.
    const QString pieces = IPodExportPath(QStringLiteral("pieces"));
    QDir().mkpath(pieces);
    struct TCleanFolder {
        QString Path;
        ~TCleanFolder() { QDir(Path).removeRecursively(); }
    } clean{pieces};
    QProcess split;
    split.setProcessChannelMode(QProcess::MergedChannels);
    split.start(shntool, {QStringLiteral("split"), QStringLiteral("-O"), QStringLiteral("always"), QStringLiteral("-a"),
                          QStringLiteral("tmp"), QStringLiteral("-d"), pieces, QStringLiteral("-f"), cue, wav.Path});
    if (!split.waitForFinished(-1) || split.exitStatus() != QProcess::NormalExit || split.exitCode() != 0)
        return Failed(name,
                      QStringLiteral("shntool не разрезал файл: ") + QString::fromLocal8Bit(split.readAll()).trimmed());
    QFile::remove(wav.Path);

    TSongs songs;
    if (!ReadCueSongs(cue, songs) || songs.Count() == 0)
        return Failed(QFileInfo(cue).fileName(), QStringLiteral("лист cue не прочитан"));
    const int n = songs.Count();
    FMaximum += 100 * (n - 1);
    FProgress.SetMaximum(FMaximum);
    FPosition += 100;
    for (int i = 0; i < n; ++i) {
        if (FProgress.Stopped())
            return false;
        TTempFile piece{QStringLiteral("%1/tmp%2.wav").arg(pieces).arg(i + 1, 2, 10, QLatin1Char('0'))};
        const TSong song = songs[i];
        const QString output = OutputPath(song, QStringLiteral("m4a"));
        if (output.isEmpty())
            return Failed(name, QStringLiteral("из тегов не получилось имя временного файла"));
        TStepControl encode = Control(FProgress, FPosition);
        if (!EncodeAlac(piece.Path, output, QString(), encode)) {
            QFile::remove(output);
            return Failed(name, encode.Stopped ? QStringLiteral("остановлено") : encode.Error);
        }
        if (!Finish(output, song, cover))
            return false;
        FPosition += 100;
        FProgress.SetPosition(FPosition);
    }
    FPosition -= 100 + 100;   // Run adds the file's own 200
    return true;
}
