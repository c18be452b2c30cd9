#include "metadata/SongIO.h"

#include "metadata/SongRecode.h"
#include "platform/CodePage.h"
#include "platform/FileUtils.h"

#include <QFileInfo>
#include <QHash>

#include <utility>

namespace {

QHash<QString, TSongFormat>& Formats()
{
    static QHash<QString, TSongFormat> formats;
    return formats;
}

constexpr int kChangedFileRetries = 3;

thread_local QString gLastWriteError;   // the writer's own thread reads it right after the write
TCueReader gCueReader;

}   // namespace

void RegisterSongFormat(const TSongFormat& format)
{
    for (const QString& ext : format.Extensions)
        Formats().insert(ext.toLower(), format);
}

const TSongFormat* FindSongFormat(const QString& fileName)
{
    const auto& formats = Formats();
    const auto it = formats.constFind(LowerExtension(fileName));
    return it == formats.constEnd() ? nullptr : &it.value();
}

bool ReadSong(const QString& fileName, TSong& song)
{
    const TSongFormat* format = FindSongFormat(fileName);
    if (!format || !format->Read)
        return false;
    // Under "auto" the song's 8-bit texts are read undecided and judged together once all are in.
    TTagTextScope scope;
    format->Read(fileName, song);
    if (scope.SawUndecided() && ForcedTagCodePage() == 0)
        DecideSongText(fileName, song);
    return true;
}

bool WriteSong(const QString& fileName, const TSong& song)
{
    gLastWriteError.clear();
    const TSongFormat* format = FindSongFormat(fileName);
    if (!format || !format->Write)
        return false;
    return RetryWhenChangedMeanwhile([&] {
        // 8-bit text the writer keeps goes back as the bytes it came from.
        TTagTextScope scope;
        return format->Write(fileName, song);
    });
}

bool WriteSongChange(const QString& fileName, const TSong& song, const std::function<void(TSong&)>& change)
{
    gLastWriteError.clear();
    const TSongFormat* format = FindSongFormat(fileName);
    if (!format || !format->Write)
        return false;
    TSong now = song;
    bool again = false;
    return RetryWhenChangedMeanwhile([&] {
        if (std::exchange(again, true)) {
            now = ReadFileSong(fileName);
            change(now);
        }
        TTagTextScope scope;
        return format->Write(fileName, now);
    });
}

bool ReadTagFields(const QString& fileName, TTagFields& fields)
{
    gLastWriteError.clear();
    fields.clear();
    const TSongFormat* format = FindSongFormat(fileName);
    if (!format || !format->ReadFields) {
        gLastWriteError = QStringLiteral("this format has no fields to list");
        return false;
    }
    // Under "auto" the 8-bit texts are judged together, as ReadSong judges a song's fields.
    TTagTextScope scope;
    if (!format->ReadFields(fileName, fields))
        return false;
    if (scope.SawUndecided() && ForcedTagCodePage() == 0) {
        std::vector<QString*> texts;
        for (TTagField& f : fields)
            texts.push_back(&f.Value);
        DecideTexts(fileName, texts);
    }
    return true;
}

bool WriteTagFields(const QString& fileName, const TTagFieldEdits& edits)
{
    gLastWriteError.clear();
    const TSongFormat* format = FindSongFormat(fileName);
    if (!format || !format->WriteFields) {
        gLastWriteError = QStringLiteral("this format has no fields to edit");
        return false;
    }
    return RetryWhenChangedMeanwhile([&] {
        TTagTextScope scope;
        return format->WriteFields(fileName, edits);
    });
}

bool RetryWhenChangedMeanwhile(const std::function<bool()>& write)
{
    // Another program may save the file between our reading it and our commit (our lock binds only us): the
    // write then starts over from what it left, a few times.
    for (int attempt = 0;; ++attempt) {
        const quint64 conflicts = FileChangedMeanwhileCount();
        if (write())
            return true;
        if (FileChangedMeanwhileCount() == conflicts || attempt == kChangedFileRetries)
            return false;
        gLastWriteError.clear();
    }
}

bool OpenSongEdit(TFileEdit& edit)
{
    if (edit.Open())
        return true;
    SetLastWriteError(edit.ErrorString());
    return false;
}

bool CommitSongEdit(TFileEdit& edit)
{
    if (edit.Commit())
        return true;
    SetLastWriteError(edit.ErrorString());
    return false;
}

const QString& LastWriteError() { return gLastWriteError; }

void SetLastWriteError(const QString& text) { gLastWriteError = text; }

const QStringList& AudioExtensions()
{
    static const QStringList extensions = {
        QStringLiteral(".mp3"),  QStringLiteral(".flac"), QStringLiteral(".ogg"), QStringLiteral(".opus"),
        QStringLiteral(".mp4"),  QStringLiteral(".m4a"),  QStringLiteral(".m4b"), QStringLiteral(".ape"),
        QStringLiteral(".wma"),  QStringLiteral(".wav"),  QStringLiteral(".aif"), QStringLiteral(".aiff"),
        QStringLiteral(".aifc"), QStringLiteral(".oga"),
    };
    return extensions;
}

QString AudioFileMask()
{
    QStringList parts;
    for (const QString& ext : AudioExtensions())
        parts << QLatin1Char('*') + ext;
    return parts.join(QLatin1Char(';'));
}

bool IsAudioFileName(const QString& fileName) { return AudioExtensions().contains(LowerExtension(fileName)); }

int FileImageIndex(const QString& fileName)
{
    static const QHash<QString, int> images = {
        {QStringLiteral(".mp3"), 1},   {QStringLiteral(".flac"), 2}, {QStringLiteral(".ogg"), 3},
        {QStringLiteral(".opus"), 3},  {QStringLiteral(".mp4"), 7},  {QStringLiteral(".m4a"), 7},
        {QStringLiteral(".m4b"), 7},   {QStringLiteral(".ape"), 8},  {QStringLiteral(".wma"), 9},
        {QStringLiteral(".wav"), 10},  {QStringLiteral(".aif"), 10}, {QStringLiteral(".aiff"), 10},
        {QStringLiteral(".aifc"), 10}, {QStringLiteral(".oga"), 3},
    };
    return images.value(LowerExtension(fileName), -1);
}

bool IsCueFile(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(PathSeparator()))
        p.chop(1);
    return LowerExtension(p) == QLatin1String(".cue") && QFileInfo(p).isFile();
}

TSong ReadFileSong(const QString& fileName)
{
    TSong song;
    song.FileName = NormalizePath(fileName);
    ReadSong(song.FileName, song);
    if (song.Track == QLatin1String("0"))
        song.Track.clear();
    return song;
}

int AddFileToSongs(const QString& fileName, TSongs& songs)
{
    songs.Append(ReadFileSong(fileName));
    return songs.Count() - 1;
}

void RegisterCueReader(const TCueReader& reader) { gCueReader = reader; }

bool ReadCueSongs(const QString& cueFile, TSongs& songs)
{
    ClearSongs(songs);
    return gCueReader ? gCueReader(cueFile, songs) : false;
}
