#include "metadata/CueSongs.h"

#include "metadata/SongIO.h"
#include "platform/FileUtils.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {

QString RemValue(const TCueSheet& sheet, const TCueTrack& track, std::initializer_list<const char*> commands,
                 bool headerFallback = true)
{
    QString value;
    for (const char* c : commands)
        if (TCueSheet::GetREMValue(track.REM, QString::fromLatin1(c), value))
            return value;
    if (headerFallback)
        for (const char* c : commands)
            if (TCueSheet::GetREMValue(sheet.CueHeader.REM, QString::fromLatin1(c), value))
                return value;
    return {};
}

// Round half to even, as the sizes have always been rounded.
qint64 RoundEven(double v) { return qint64(std::nearbyint(v)); }

}   // namespace

QString CueTrackAudioName(const TCueSheet& sheet, int track)
{
    for (int i = qMin(track, sheet.Count() - 1); i >= 0; --i)
        if (!sheet.Tracks[i].FileName.isEmpty())
            return sheet.Tracks[i].FileName;
    return sheet.CueHeader.FileName;
}

bool CueTrackFrames(const TCueSheet& sheet, int track, qint64& start, qint64& end)
{
    if (track < 0 || track >= sheet.Count())
        return false;
    const QString file = CueTrackAudioName(sheet, track);
    start = CueTimeFrames(sheet.Tracks[track].Index[1]);
    if (start < 0)
        return false;
    // A pregap in the file before (a gap appended to the previous file) is that file's, not this one's.
    const bool firstInFile = track == 0 || CueTrackAudioName(sheet, track - 1) != file;
    const qint64 pregap = CueTimeFrames(sheet.Tracks[track].Index[0]);
    if (firstInFile && pregap >= 0 && pregap < start)
        start = pregap;
    end = -1;
    if (track + 1 < sheet.Count() && CueTrackAudioName(sheet, track + 1) == file) {
        end = CueTimeFrames(sheet.Tracks[track + 1].Index[1]);
        if (end < start)
            return false;
    }
    return true;
}

bool CueTrackCut(const TCueSheet& sheet, int track, qint64& start, qint64& end, bool& cut)
{
    if (!CueTrackFrames(sheet, track, start, end))
        return false;
    bool shared = false;
    for (int j = 0; j < sheet.Count(); ++j)
        shared = shared || (j != track && CueTrackAudioName(sheet, j) == CueTrackAudioName(sheet, track));
    cut = shared || start > 0 || end >= 0;
    return true;
}

TCueSheet& SharedCueSheet()
{
    static TCueSheet sheet;
    return sheet;
}

bool ReadCueSongsFromSheet(const QString& cueFile, TSongs& songs)
{
    ClearSongs(songs);
    TCueSheet& sheet = SharedCueSheet();
    if (!sheet.LoadFromFile(cueFile))
        return false;
    // Relative file names are relative to the sheet's folder.
    const QDir folder = QFileInfo(cueFile).absoluteDir();
    const bool singleFile = !sheet.CueHeader.FileName.isEmpty();
    for (int i = 0; i < sheet.Count(); ++i) {
        const TCueTrack& track = sheet.Tracks[i];
        const QString name = CueTrackAudioName(sheet, i);
        const QString audio = name.isEmpty() ? QString() : QDir::cleanPath(folder.absoluteFilePath(name));
        TSong song;
        if (!audio.isEmpty() && QFileInfo(audio).isFile()) {
            if (LowerExtension(audio) == QLatin1String(".flac")) {
                TSong scratch;
                ReadSong(audio, scratch);
                song.Performance = scratch.Performance;
            }
            if (singleFile) {
                TSongPerformance& p = song.Performance;
                const qint64 whole = RoundEven(p.Duration);
                if (i == sheet.Count() - 1 && p.Duration > 0)
                    p.Duration -= CueTimeSeconds(track.Index[1]);
                else
                    p.Duration = sheet.GetDuration(i);
                if (whole != 0 && p.Duration != 0)
                    p.FileSize = RoundEven(double(p.FileSize) / double(whole) * p.Duration);
            }
        }
        song.FileName = audio.isEmpty() ? name : audio;
        song.Track = QString::number(i + 1);
        song.Title = track.Title;
        song.Artist = track.Performer;
        song.Album = RemValue(sheet, track, {"Album"}, false);
        if (song.Album.isEmpty())
            song.Album = sheet.CueHeader.Title;
        song.Year = RemValue(sheet, track, {"Date", "Year"});
        song.Genre = RemValue(sheet, track, {"Genre"});
        song.Comment = RemValue(sheet, track, {"COMMENT"});
        song.Composer = RemValue(sheet, track, {"COMPOSER"});
        song.Copyright = RemValue(sheet, track, {"Copyright"});
        song.URL = RemValue(sheet, track, {"URL"});
        song.Encoder = RemValue(sheet, track, {"Encoder"});
        song.Lyrics = RemValue(sheet, track, {"LYRICS"}, false);
        songs.Append(song);
    }
    return true;
}

bool WriteCueTrack(int track, const TSong& song)
{
    SetLastWriteError(QString());
    TCueSheet& sheet = SharedCueSheet();
    if (track < 0 || track >= sheet.Count()) {
        SetLastWriteError(QStringLiteral("no track %1 in the cue sheet").arg(track + 1));
        return false;
    }
    TCueTrack& t = sheet.Tracks[track];
    t.Title = song.Title;
    t.Performer = song.Artist;

    TCueSheet::DelREMComand(t.REM, QStringLiteral("Album"));
    if (sheet.CueHeader.Title != song.Album) {
        t.REM = (t.REM.trimmed() + QStringLiteral("\r\nALBUM \"") + CueValue(song.Album) + QLatin1Char('"')).trimmed();
        QString common;
        if (sheet.REMTrackCommonValue(QStringLiteral("Album"), common, false))
            sheet.CueHeader.Title = common;
    }
    const std::pair<const char*, const QString*> pairs[] = {
        {"GENRE", &song.Genre},         {"DATE", &song.Year}, {"COMMENT", &song.Comment}, {"Composer", &song.Composer},
        {"Copyright", &song.Copyright}, {"URL", &song.URL},   {"Encoder", &song.Encoder},
    };
    for (const auto& [command, value] : pairs) {
        const QString c = QString::fromLatin1(command);
        sheet.SetREMValue(sheet.Tracks[track].REM, c, *value);
        QString common;
        sheet.REMTrackCommonValue(c, common, true);
    }
    sheet.SetREMValue(sheet.Tracks[track].REM, QStringLiteral("LYRICS"), song.Lyrics);
    if (!sheet.SaveToFile()) {
        SetLastWriteError(sheet.ErrorString());
        return false;
    }
    return true;
}

void RegisterCueSongs() { RegisterCueReader(ReadCueSongsFromSheet); }
