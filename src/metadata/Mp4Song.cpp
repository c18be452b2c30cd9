// The MP4/M4A/M4B row of the song model: fields from the "ilst" items, properties from the sound track, and
// every change of the items as one locked edit of the file.
#include "metadata/Mp4Song.h"

#include "formats/mp4/MP4Boxes.h"
#include "formats/mp4/MP4Properties.h"
#include "formats/mp4/MP4Tag.h"
#include "formats/toolkit/FileReader.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "platform/FileEdit.h"

namespace {

const TAtomName kTitle = QByteArrayLiteral("\xA9nam");
const TAtomName kArtist = QByteArrayLiteral("\xA9"
                                            "ART");
const TAtomName kAlbum = QByteArrayLiteral("\xA9"
                                           "alb");
const TAtomName kYear = QByteArrayLiteral("\xA9"
                                          "day");
const TAtomName kComment = QByteArrayLiteral("\xA9"
                                             "cmt");
const TAtomName kComposer = QByteArrayLiteral("\xA9wrt");
const TAtomName kCopyright = QByteArrayLiteral("cprt");
const TAtomName kUrl = QByteArrayLiteral("\xA9url");
const TAtomName kEncodedBy = QByteArrayLiteral("\xA9"
                                               "enc");
const TAtomName kLyrics = QByteArrayLiteral("\xA9lyr");

}   // namespace

TMP4Tag& SharedMP4Tag()
{
    static thread_local TMP4Tag tag;   // one per thread: several files may be written at once
    return tag;
}

namespace {

void FillPerformance(const TMP4Properties& p, TSongPerformance& perf)
{
    if (p.Codec == mcNone)
        return;
    perf.Duration = p.Duration;
    perf.FileSize = p.FileSize;
    perf.BitRateInt = MP4BitRate(p.FileSize, p.Duration);
    // Without a play time there is no rate to show.
    perf.BitRate = p.Duration > 0 ? QString::number(perf.BitRateInt) : QString();
    perf.SampleRate = QString::number(p.SampleRate);
    perf.Channel = QString::number(p.Channels);
}

}   // namespace

void ReadMP4Properties(const QString& fileName, TSong& song)
{
    TMP4Properties p;
    ReadMP4PropertiesFromFile(fileName, p);
    FillPerformance(p, song.Performance);
}

void ReadMP4(const QString& fileName, TSong& song)
{
    TMP4Tag& tag = SharedMP4Tag();
    // One open file serves the tags and the properties.
    TFileSource file(fileName);
    TMP4Properties properties;
    if (file.OpenForReading()) {
        TMP4FileSource source(file);
        tag.LoadFromSource(source, fileName, TPictureData::Skip);
        ReadMP4PropertiesFromSource(source, properties);
    } else {
        tag.LoadFromFile(fileName);
    }
    song.Track = QString::number(tag.GetTrack());
    song.Title = tag.GetText(kTitle);
    song.Artist = tag.GetText(kArtist);
    song.Album = tag.GetText(kAlbum);
    song.Year = tag.GetText(kYear);
    song.Genre = tag.GetGenre();
    song.Comment = tag.GetText(kComment);
    song.Composer = tag.GetText(kComposer);
    song.Copyright = tag.GetText(kCopyright);
    song.URL = tag.GetText(kUrl);
    song.Encoder = tag.GetText(kEncodedBy);
    song.Lyrics = NormaliseLineBreaks(tag.GetText(kLyrics));
    FillPerformance(properties, song.Performance);
}

bool EditMP4Tag(const QString& fileName, const std::function<void(TMP4Tag& tag)>& change, QString* error)
{
    QString unused;
    QString& why = error ? *error : unused;
    why.clear();
    TFileEdit edit(fileName);
    if (!edit.Open()) {
        why = edit.ErrorString();
        return false;
    }
    TMP4FileSource source(edit.Content());
    why = MP4AudioProblem(source);
    if (!why.isEmpty())
        return edit.Fail(why);
    TMP4Tag& tag = SharedMP4Tag();
    const int loaded = tag.LoadFromDevice(edit.Content(), fileName);
    // A list we could not read would be replaced by one holding only the changed items.
    if (loaded != tsDone && loaded != tsNoTag) {
        why = tag.LastError();
        return edit.Fail(why);
    }
    change(tag);
    if (tag.SaveInto(edit) != tsDone) {
        why = tag.LastError();
        return edit.Fail(why);
    }
    if (!edit.Commit()) {
        why = edit.ErrorString();
        return false;
    }
    tag.FileName = fileName;
    return true;
}

bool WriteMP4(const QString& fileName, const TSong& song)
{
    QString track = song.Track;
    const qsizetype slash = track.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        track.truncate(slash);
    QString error;
    const bool ok = EditMP4Tag(
        fileName,
        [&](TMP4Tag& tag) {
            tag.SetText(kTitle, song.Title);
            tag.SetText(kArtist, song.Artist);
            tag.SetText(kAlbum, song.Album);
            tag.SetTrack(track.trimmed().toInt(), tag.GetTotalTracks());
            tag.SetText(kYear, song.Year);
            tag.SetGenre(song.Genre);
            tag.SetText(kComment, song.Comment);
            tag.SetText(kComposer, song.Composer);
            tag.SetText(kUrl, song.URL);
            tag.SetText(kCopyright, song.Copyright);
            // Written where it is read from, so an edited encoded-by text comes back and "\xA9too" (the
            // encoding tool) is left as the encoder wrote it.
            tag.SetText(kEncodedBy, song.Encoder);
            tag.SetText(kLyrics, song.Lyrics);
        },
        &error);
    if (!ok)
        SetLastWriteError(error);
    return ok;
}

void RegisterMp4Song()
{
    TSongFormat row;
    row.Extensions = {QStringLiteral(".mp4"), QStringLiteral(".m4a"), QStringLiteral(".m4b")};
    row.Read = ReadMP4;
    row.Write = WriteMP4;
    row.Unkept = LaterSongFields();
    row.Unkept.insert(row.Unkept.end(), {&TSong::Band, &TSong::Publisher});
    RegisterSongFormat(row);
}
