// WAV songs: fields from the ID3v2 tag of the "id3 " chunk, properties from the RIFF header.
#include "metadata/WavSong.h"

#include "formats/id3v2/ID3v2Genre.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/TagStatus.h"
#include "formats/wav/WavAudio.h"
#include "metadata/SongIO.h"
#include "platform/CodePage.h"

#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// CR LF and lone CR both become CR LF; lone LF stays.
QString NormaliseLineBreaks(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    text.replace(QLatin1String("\r"), QLatin1String("\r\n"));
    return text;
}

}  // namespace

TWAVfile& SharedWAVfile()
{
    static TWAVfile wav;
    return wav;
}

void ReadWAV(const QString& fileName, TSong& song)
{
    TWAVfile& wav = SharedWAVfile();
    wav.ReadFromFile(fileName);
    TID3v2Tag& tag = wav.ID3v2();
    // Getters read frame data as held; unsynchronised or compressed frames would read as garbage.
    tag.RemoveUnsynchronisationOnAllFrames();
    tag.DeCompressAllFrames();

    TLanguageID language;
    QString description;
    song.Track = tag.GetUnicodeText("TRCK");
    song.Title = tag.GetUnicodeText("TIT2");
    song.Artist = tag.GetUnicodeText("TPE1");
    song.Album = tag.GetUnicodeText("TALB");
    song.Year = tag.GetUnicodeText("TYER");
    if (song.Year.isEmpty())
        song.Year = tag.GetUnicodeText("TDRC");
    song.Genre = ResolveID3Genres(tag.GetUnicodeText("TCON"));
    song.Comment = tag.GetUnicodeComment("COMM", language, description);
    song.Composer = tag.GetUnicodeText("TCOM");
    song.Copyright = tag.GetUnicodeText("TCOP");
    song.URL = AnsiToUnicode(tag.GetUnicodeUserDefinedURLLink("WXXX", description));
    song.Encoder = tag.GetUnicodeText("TENC");
    song.Publisher = tag.GetUnicodeText("TPUB");
    song.Lyrics = NormaliseLineBreaks(tag.GetUnicodeLyrics("USLT", language, description));

    TSongPerformance& p = song.Performance;
    p.FileSize = wav.FileSize();
    p.Duration = wav.Duration();
    p.BitRateInt = int(std::lround(wav.Bitrate()));
    p.BitRate = QString::number(p.BitRateInt);
    p.SampleRate = QString::number(wav.SampleRate());
    p.Channel = wav.ChannelMode();
    p.Encoder = wav.Format();
}

bool WriteWAV(const QString& fileName, const TSong& song)
{
    if (!QFileInfo(fileName).isFile()) {
        SetLastWriteError(QString::fromLocal8Bit(std::strerror(ENOENT)));
        return false;
    }
    TWAVfile& wav = SharedWAVfile();
    if (!wav.ReadFromFile(fileName)) {
        SetLastWriteError(QString::fromLocal8Bit(std::strerror(EACCES)));
        return false;
    }
    TID3v2Tag& tag = wav.ID3v2();
    // A tag we could not read would be overwritten by one holding only our frames.
    if (!tag.Loaded && tag.FileName == fileName) {
        SetLastWriteError(TagStatusText(tsUnsupportedVersion));
        return false;
    }
    tag.RemoveUnsynchronisationOnAllFrames();
    const TLanguageID eng = MakeLanguageID("eng");
    tag.SetUnicodeText("TIT2", song.Title);
    tag.SetUnicodeText("TPE1", song.Artist);
    tag.SetUnicodeText("TALB", song.Album);
    if (tag.MajorVersion == 4) {
        // "TYER" is no ID3v2.4 frame, and a stale one would hide the new date from our own reader.
        tag.SetUnicodeText("TDRC", song.Year);
        while (tag.DeleteFrame("TYER")) {
        }
    } else {
        tag.SetUnicodeText("TYER", song.Year);
    }
    tag.SetUnicodeText("TRCK", song.Track);
    tag.SetUnicodeText("TCON", song.Genre);
    tag.SetUnicodeComment("COMM", song.Comment, eng, QString());
    tag.SetUnicodeText("TCOM", song.Composer);
    tag.SetUnicodeText("TCOP", song.Copyright);
    tag.SetUnicodeText("TENC", song.Encoder);
    tag.SetUnicodeUserDefinedURLLink("WXXX", UnicodeToAnsi(song.URL), QString());
    tag.SetUnicodeLyrics("USLT", song.Lyrics, eng, QString());
    SetFileErrorText(QString());
    const int status = tag.SaveToFile(fileName);
    if (status != tsDone) {
        SetLastWriteError(FileErrorText().isEmpty() ? TagStatusText(status) : FileErrorText());
        return false;
    }
    return true;
}

void RegisterWavSong()
{
    TSongFormat format;
    format.Extensions = {QStringLiteral(".wav")};
    format.Read = ReadWAV;
    format.Write = WriteWAV;
    RegisterSongFormat(format);
}
