// The export to an iPod over the converter's decode and encode steps.
#include "devices/IPodExport.h"

#include "audio/AudioSteps.h"
#include "audio/AudioTools.h"
#include "devices/IPodDevice.h"
#include "metadata/CoverPicture.h"
#include "metadata/CueSongs.h"
#include "metadata/Covers.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
                return CutBySheet(file, cue, cover);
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

bool TIPodExport::CutBySheet(const QString& file, const QString& cue, const QByteArray& cover)
{
    TSongs songs;
    if (!ReadCueSongs(cue, songs) || songs.Count() == 0)
        return Failed(QFileInfo(cue).fileName(), QStringLiteral("лист cue не прочитан"));
    QVector<TIPodCueTrack> tracks;
    for (int i = 0; i < songs.Count(); ++i) {
        TIPodCueTrack track{songs[i], 0, -1};
        if (!CueTrackFrames(SharedCueSheet(), i, track.Start, track.End))
            return Failed(QFileInfo(file).fileName(),
                          QStringLiteral("в листе cue нет времени INDEX 01 трека %1").arg(i + 1));
        track.Song.FileName = file;
        tracks.append(track);
    }
    // Run counts the file as one conversion; each further track is another.
    FMaximum += 200 * (int(tracks.size()) - 1);
    FProgress.SetMaximum(FMaximum);
    const bool ok = CutTracks(file, tracks, cover);
    FPosition -= 200;   // Run adds the file's own 200
    return ok;
}

bool TIPodExport::ExportCueTracks(const QString& image, const QVector<TIPodCueTrack>& tracks)
{
    const QString ext = Ext(image);
    if (ext != QLatin1String("flac") && ext != QLatin1String("ape") && ext != QLatin1String("wav"))
        return Failed(QFileInfo(image).fileName(),
                      QStringLiteral("треки вырезаются только из образов FLAC, APE и WAV"));
    if (QString reason; !FIPod.Writable(&reason))
        return Failed(QFileInfo(image).fileName(), reason);
    FMaximum += 200 * int(tracks.size());
    FProgress.SetMaximum(FMaximum);
    return CutTracks(image, tracks, SourceCover(image));
}

bool TIPodExport::CutTracks(const QString& image, const QVector<TIPodCueTrack>& tracks, const QByteArray& cover)
{
    const QString ext = Ext(image);
    const QString name = QFileInfo(image).fileName();
    // FLAC seeks to each track and a WAV is cut as it is; an APE image is decoded once for all its tracks.
    TTempFile decoded;
    QString source = image;
    if (ext == QLatin1String("ape")) {
        decoded.Path = IPodExportPath(QStringLiteral("decoded.wav"));
        TStepControl decode = Control(FProgress, FPosition);
        if (!DecodeApe(image, decoded.Path, decode))
            return Failed(name, decode.Stopped ? QStringLiteral("остановлено") : decode.Error);
        source = decoded.Path;
    }
    for (const TIPodCueTrack& track : tracks) {
        if (FProgress.Stopped())
            return false;
        const TAudioRange range{track.Start, track.End};
        TTempFile wav{IPodExportPath(QStringLiteral("track.wav"))};
        TStepControl cut = Control(FProgress, FPosition);
        const bool made = ext == QLatin1String("flac") ? DecodeFlacRange(source, wav.Path, range, cut)
                                                       : CutWav(source, wav.Path, range, cut);
        if (!made)
            return Failed(name, cut.Stopped ? QStringLiteral("остановлено") : cut.Error);
        QString output;
        if (ext == QLatin1String("wav")) {
            // The iPod plays WAV: the cut goes as it is, under a name from the tags.
            output = OutputPath(track.Song, QStringLiteral("wav"));
            if (output.isEmpty())
                return Failed(name, QStringLiteral("из тегов не получилось имя временного файла"));
            if (!QFile::rename(wav.Path, output))
                return Failed(name, QStringLiteral("файл трека не перемещён"));
            wav.Path.clear();
        } else {
            output = OutputPath(track.Song, QStringLiteral("m4a"));
            if (output.isEmpty())
                return Failed(name, QStringLiteral("из тегов не получилось имя временного файла"));
            TStepControl encode = Control(FProgress, FPosition + 100);
            if (!EncodeAlac(wav.Path, output, QString(), encode)) {
                QFile::remove(output);
                return Failed(name, encode.Stopped ? QStringLiteral("остановлено") : encode.Error);
            }
        }
        if (!Finish(output, track.Song, cover))
            return false;
        FPosition += 200;
        FProgress.SetPosition(FPosition);
    }
    return true;
}
