#include "metadata/OggSong.h"

#include "metadata/SongIO.h"

TOpusTag& SharedOpusTag()
{
    static TOpusTag tag;
    return tag;
}

void ReadOgg(const QString& fileName, TSong& song)
{
    TOpusTag& tag = SharedOpusTag();
    tag.LoadFromFile(fileName);
    song.Track = tag.ReadFrameByNameAsText("TRACKNUMBER");
    song.Title = tag.ReadFrameByNameAsText("TITLE");
    song.Artist = tag.ReadFrameByNameAsText("ARTIST");
    song.Album = tag.ReadFrameByNameAsText("ALBUM");
    song.Year = tag.ReadFrameByNameAsText("DATE");
    song.Genre = tag.ReadFrameByNameAsText("GENRE");
    song.Comment = tag.ReadFrameByNameAsText("COMMENT");
    song.Composer = tag.ReadFrameByNameAsText("COMPOSER");
    song.Copyright = tag.ReadFrameByNameAsText("COPYRIGHT");
    song.URL = tag.ReadFrameByNameAsText("URL");
    song.Encoder = tag.ReadFrameByNameAsText("ENCODER");
    song.Lyrics = tag.ReadFrameByNameAsText("LYRICS");
    song.Performance.FileSize = tag.FFileSize;
    song.Performance.Duration = tag.FDuration;
    song.Performance.BitRate = QString::number(tag.FBitRate);
    song.Performance.BitRateInt = tag.FBitRate;
    song.Performance.SampleRate = QString::number(tag.FSampleRate);
    song.Performance.Channel = tag.FChannelMode;
    song.Performance.Encoder = tag.VendorString;
}

bool WriteOgg(const QString& fileName, const TSong& song)
{
    TOpusTag& tag = SharedOpusTag();
    tag.LoadFromFile(fileName);
    const std::pair<const char*, const QString*> fields[] = {
        {"TITLE", &song.Title},         {"ARTIST", &song.Artist},     {"ALBUM", &song.Album},
        {"GENRE", &song.Genre},         {"DATE", &song.Year},         {"TRACKNUMBER", &song.Track},
        {"COMMENT", &song.Comment},     {"COMPOSER", &song.Composer}, {"COPYRIGHT", &song.Copyright},
        {"URL", &song.URL},             {"LYRICS", &song.Lyrics},     {"ENCODER", &song.Encoder},
    };
    for (const auto& [name, value] : fields)
        tag.SetTextFrameText(name, *value);
    if (tag.SaveToFile(fileName) == 0)
        return true;
    SetLastWriteError(tag.LastError());
    return false;
}

void RegisterOggSong()
{
    TSongFormat format;
    format.Extensions = QStringList{QStringLiteral(".ogg"), QStringLiteral(".opus")};
    format.Read = ReadOgg;
    format.Write = WriteOgg;
    RegisterSongFormat(format);
}
