// MP3 songs: fields from the ID3v2 frames with the ID3v1 tag as fallback, properties from the MPEG stream.
#include "metadata/Mp3Song.h"

#include "formats/mpeg/MpegAudio.h"
#include "formats/toolkit/FileReader.h"
#include "metadata/Id3Fields.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "metadata/SongRecode.h"
#include "platform/CodePage.h"

TMpegAudio& SharedMpegAudio()
{
    static thread_local TMpegAudio mpeg;   // one per thread: several files may be written at once
    return mpeg;
}

void ReadMP3(const QString& fileName, TSong& song)
{
    TMpegAudio& mpeg = SharedMpegAudio();
    mpeg.ReadFromFile(fileName, TPictureData::Skip);
    ReadID3v2Fields(mpeg.ID3v2(), song);

    const TID3v1& v1 = mpeg.ID3v1();
    if (song.Title.isEmpty())
        song.Title = v1.Title();
    if (song.Artist.isEmpty())
        song.Artist = v1.Artist();
    if (song.Album.isEmpty())
        song.Album = v1.Album();
    // Track 0 of ID3v1 is none: a "0" would be written back as a track number the file never had.
    if (song.Track.isEmpty() && v1.Track() > 0)
        song.Track = QString::number(v1.Track());
    if (song.Year.isEmpty())
        song.Year = v1.Year();
    if (song.Genre.isEmpty())
        song.Genre = v1.Genre();
    if (song.Comment.isEmpty())
        song.Comment = v1.Comment();

    TSongPerformance& p = song.Performance;
    p.FileSize = mpeg.FileLength();
    p.Duration = mpeg.Duration();
    p.BitRateInt = mpeg.BitRate();
    p.BitRate = (mpeg.VBR().Found ? QStringLiteral("VBR ") : QString()) + QString::number(mpeg.BitRate());
    p.SampleRate = QString::number(mpeg.SampleRate());
    p.Channel = mpeg.ChannelMode();
    p.Encoder = mpeg.Encoder();
}

namespace {

// Opens the edit and reads the file through it; null, with LastWriteError set, when its ID3v2 tag may not be
// written.
TMpegAudio* OpenMP3(TFileEdit& edit)
{
    if (!OpenSongEdit(edit))
        return nullptr;
    TMpegAudio& mpeg = SharedMpegAudio();
    const bool readOk = mpeg.ReadFromDevice(edit.Content(), edit.Path());
    if (!ID3v2WriteAllowed(edit.Path(), readOk, mpeg.ID3v2()))
        return nullptr;
    // Tags alone would make an empty or foreign file look like a song.
    if (!mpeg.Frame().Found) {
        SetLastWriteError(QStringLiteral("no MPEG audio in the file"));
        return nullptr;
    }
    return &mpeg;
}

bool WriteMP3Tags(const QString& fileName, const TSong& song, bool keepID3v1)
{
    // Both tags go into one edit: the file ends up with both or, whatever fails, as it was.
    TFileEdit edit(fileName);
    TMpegAudio* opened = OpenMP3(edit);
    if (!opened)
        return false;
    TMpegAudio& mpeg = *opened;
    TID3v2Tag& tag = mpeg.ID3v2();
    SetID3v2Fields(tag, song);
    if (!SaveID3v2Fields(tag, edit))
        return false;

    TID3v1& v1 = mpeg.ID3v1();
    if (!keepID3v1) {
        SetFileErrorText(QString());
        if (!v1.RemoveInto(edit)) {
            SetLastWriteError(QStringLiteral("the ID3v1 tag could not be removed: %1").arg(FileErrorText()));
            return false;
        }
        return CommitSongEdit(edit);
    }
    // Under "auto" the ID3v1 tag keeps its own code page.
    const int v1Page = AnsiCodePageIsAuto() && ForcedTagCodePage() == 0 ? ID3v1WriteCodePage(fileName, v1, song) : 0;
    v1.SetCodePage(v1Page);
    v1.SetTitle(song.Title);
    v1.SetArtist(song.Artist);
    v1.SetAlbum(song.Album);
    v1.SetComment(song.Comment);
    v1.SetYear(song.Year);
    QString number, total;
    SplitNumberAndTotal(song.Track, number, total);
    bool ok = false;
    const int track = number.toInt(&ok);
    v1.SetTrack(ok && track > 0 && track < 256 && !number.startsWith(QLatin1Char('+')) ? uint8_t(track) : 0);
    v1.SetGenre(song.Genre);
    SetFileErrorText(QString());
    if (!v1.SaveInto(edit)) {
        SetLastWriteError(QStringLiteral("the ID3v1 tag could not be written: %1").arg(FileErrorText()));
        return false;
    }
    return CommitSongEdit(edit);
}

}   // namespace

bool WriteMP3(const QString& fileName, const TSong& song) { return WriteMP3Tags(fileName, song, true); }

bool WriteMP3WithoutID3v1(const QString& fileName, const TSong& song)
{
    // The same frame as WriteSong gives every writer: the error emptied, 8-bit text kept as it was read, and a
    // start over when another program saved the file meanwhile.
    SetLastWriteError(QString());
    return RetryWhenChangedMeanwhile([&] {
        TTagTextScope scope;
        return WriteMP3Tags(fileName, song, false);
    });
}

bool WriteMP3Fields(const QString& fileName, const TTagFieldEdits& edits)
{
    // The raw fields are the ID3v2 frames'; the ID3v1 tag stays as it is.
    TFileEdit edit(fileName);
    TMpegAudio* mpeg = OpenMP3(edit);
    return mpeg && SetID3v2TagFields(mpeg->ID3v2(), edits) && SaveID3v2Fields(mpeg->ID3v2(), edit) &&
           CommitSongEdit(edit);
}

void RegisterMp3Song()
{
    TSongFormat format;
    format.Extensions = {QStringLiteral(".mp3")};
    format.Read = ReadMP3;
    format.Write = WriteMP3;
    format.ReadFields = ReadID3v2TagFields;
    format.WriteFields = WriteMP3Fields;
    RegisterSongFormat(format);
}
