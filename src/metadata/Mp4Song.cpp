#include "metadata/Mp4Song.h"

#include "formats/mp4/MP4Boxes.h"
#include "formats/mp4/MP4Properties.h"
#include "formats/mp4/MP4Tag.h"
#include "metadata/SongIO.h"

#include <QFile>

namespace {

const TAtomName kTitle = QByteArrayLiteral("\xA9nam");
const TAtomName kArtist = QByteArrayLiteral("\xA9" "ART");
const TAtomName kAlbum = QByteArrayLiteral("\xA9" "alb");
const TAtomName kYear = QByteArrayLiteral("\xA9" "day");
const TAtomName kComment = QByteArrayLiteral("\xA9" "cmt");
const TAtomName kComposer = QByteArrayLiteral("\xA9wrt");
const TAtomName kCopyright = QByteArrayLiteral("cprt");
const TAtomName kUrl = QByteArrayLiteral("\xA9url");
const TAtomName kEncodedBy = QByteArrayLiteral("\xA9" "enc");
const TAtomName kLyrics = QByteArrayLiteral("\xA9lyr");

}  // namespace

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

}  // namespace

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
    QFile file(fileName);
    TMP4Properties properties;
    if (file.open(QIODevice::ReadOnly)) {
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

bool WriteMP4(const QString& fileName, const TSong& song)
{
    QString track = song.Track;
    const qsizetype slash = track.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        track.truncate(slash);
    TMP4Tag& tag = SharedMP4Tag();
    tag.LoadFromFile(fileName);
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
    // Written where it is read from, so an edited encoded-by text comes back and "\xA9too" (the encoding
    // tool) is left as the encoder wrote it.
    tag.SetText(kEncodedBy, song.Encoder);
    tag.SetText(kLyrics, song.Lyrics);
    const int status = tag.SaveToFile(fileName);
    if (status != tsDone) {
        SetLastWriteError(tag.LastError());
        return false;
    }
    return true;
}

void RegisterMp4Song()
{
    TSongFormat row;
    row.Extensions = {QStringLiteral(".mp4"), QStringLiteral(".m4a"), QStringLiteral(".m4b")};
    row.Read = ReadMP4;
    row.Write = WriteMP4;
    RegisterSongFormat(row);
}
