// MP3 songs: fields from the ID3v2 frames with the ID3v1 tag as fallback, properties from the MPEG stream.
#include "metadata/Mp3Song.h"

#include "formats/id3v2/ID3v2Genre.h"
#include "formats/mpeg/MpegAudio.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/TagStatus.h"
#include "metadata/SongIO.h"
#include "platform/CodePage.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace {

// CR LF and lone CR both become CR LF; lone LF stays.
QString NormaliseLineBreaks(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    text.replace(QLatin1String("\r"), QLatin1String("\r\n"));
    return text;
}

// Values that were read joined by CR LF go back as separate values.
void SetTextValues(TID3v2Tag& tag, const char* id, const QString& text)
{
    if (text.contains(QLatin1String("\r\n")))
        tag.SetUnicodeTextMultiple(id, text.split(QStringLiteral("\r\n")));
    else
        tag.SetUnicodeText(id, text);
}

// Frames the program keeps consistent with their flags once it changes the tag.
void PrepareTag(TID3v2Tag& tag)
{
    tag.RemoveUnsynchronisationOnAllFrames();
}

}  // namespace

TMpegAudio& SharedMpegAudio()
{
    static TMpegAudio mpeg;
    return mpeg;
}

void ReadMP3(const QString& fileName, TSong& song)
{
    TMpegAudio& mpeg = SharedMpegAudio();
    mpeg.ReadFromFile(fileName);
    TID3v2Tag& tag = mpeg.ID3v2();
    // Getters read frame data as held; unsynchronised or compressed frames would read as garbage.
    PrepareTag(tag);
    tag.DeCompressAllFrames();

    song.Track = tag.GetUnicodeText("TRCK");
    song.Title = tag.GetUnicodeText("TIT2");
    song.Artist = tag.GetUnicodeText("TPE1");
    song.Album = tag.GetUnicodeText("TALB");
    song.Year = tag.GetUnicodeText("TYER");
    if (song.Year.isEmpty())
        song.Year = tag.GetUnicodeText("TDRC");
    song.Genre = ResolveID3Genres(tag.GetUnicodeText("TCON"));
    TLanguageID language;
    QString description;
    song.Comment = tag.GetUnicodeComment("COMM", language, description);
    song.Composer = tag.GetUnicodeText("TCOM");
    song.Copyright = tag.GetUnicodeText("TCOP");
    song.URL = AnsiToUnicode(tag.GetUnicodeUserDefinedURLLink("WXXX", description));
    song.Encoder = tag.GetUnicodeText("TENC");
    song.Publisher = tag.GetUnicodeText("TPUB");
    song.Lyrics = NormaliseLineBreaks(tag.GetUnicodeLyrics("USLT", language, description));

    const TID3v1& v1 = mpeg.ID3v1();
    if (song.Title.isEmpty())
        song.Title = v1.Title();
    if (song.Artist.isEmpty())
        song.Artist = v1.Artist();
    if (song.Album.isEmpty())
        song.Album = v1.Album();
    if (song.Track.isEmpty())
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

bool WriteMP3(const QString& fileName, const TSong& song)
{
    if (!QFileInfo(fileName).isFile()) {
        SetLastWriteError(QString::fromLocal8Bit(std::strerror(ENOENT)));
        return false;
    }
    TMpegAudio& mpeg = SharedMpegAudio();
    if (!mpeg.ReadFromFile(fileName)) {
        SetLastWriteError(QString::fromLocal8Bit(std::strerror(EACCES)));
        return false;
    }
    TID3v2Tag& tag = mpeg.ID3v2();
    // A tag we could not read would be overwritten by one holding only our frames.
    if (!tag.Loaded && tag.FileName == fileName) {
        SetLastWriteError(TagStatusText(tsUnsupportedVersion));
        return false;
    }
    PrepareTag(tag);
    const TLanguageID eng = MakeLanguageID("eng");
    SetTextValues(tag, "TIT2", song.Title);
    SetTextValues(tag, "TPE1", song.Artist);
    SetTextValues(tag, "TALB", song.Album);
    if (tag.MajorVersion == 4) {
        // "TYER" is no ID3v2.4 frame, and a stale one would hide the new date from our own reader.
        SetTextValues(tag, "TDRC", song.Year);
        while (tag.DeleteFrame("TYER")) {
        }
    } else {
        SetTextValues(tag, "TYER", song.Year);
    }
    SetTextValues(tag, "TRCK", song.Track);
    SetTextValues(tag, "TCON", song.Genre);
    tag.SetUnicodeComment("COMM", song.Comment, eng, QString());
    SetTextValues(tag, "TCOM", song.Composer);
    SetTextValues(tag, "TCOP", song.Copyright);
    SetTextValues(tag, "TENC", song.Encoder);
    tag.SetUnicodeUserDefinedURLLink("WXXX", UnicodeToAnsi(song.URL), QString());
    tag.SetUnicodeLyrics("USLT", song.Lyrics, eng, QString());
    const int status = tag.SaveToFile(fileName);
    if (status != tsDone) {
        SetLastWriteError(FileErrorText().isEmpty() ? TagStatusText(status) : FileErrorText());
        return false;
    }

    // ID3v1 after ID3v2, so that a failed ID3v2 save leaves the file untouched; its own result is not used.
    TID3v1& v1 = mpeg.ID3v1();
    v1.SetTitle(song.Title);
    v1.SetArtist(song.Artist);
    v1.SetAlbum(song.Album);
    v1.SetComment(song.Comment);
    v1.SetYear(song.Year);
    bool ok = false;
    const int track = song.Track.toInt(&ok);
    v1.SetTrack(ok && track > 0 && track < 256 && !song.Track.startsWith(QLatin1Char('+')) ? uint8_t(track) : 0);
    v1.SetGenre(song.Genre);
    v1.SaveToFile(fileName);
    return true;
}

void RegisterMp3Song()
{
    TSongFormat format;
    format.Extensions = {QStringLiteral(".mp3")};
    format.Read = ReadMP3;
    format.Write = WriteMP3;
    RegisterSongFormat(format);
}
