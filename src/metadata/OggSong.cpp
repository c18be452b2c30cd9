// Ogg Vorbis and Opus songs: fields from the Vorbis comments, properties from the stream headers.
#include "metadata/OggSong.h"

#include "metadata/SongIO.h"
#include "metadata/VorbisFields.h"

TOpusTag& SharedOpusTag()
{
    static thread_local TOpusTag tag;   // one per thread: several files may be written at once
    return tag;
}

void ReadOgg(const QString& fileName, TSong& song)
{
    TOpusTag& tag = SharedOpusTag();
    tag.LoadFromFile(fileName);
    ReadVorbisCommentFields(tag, song);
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
    format.Concurrent = false;   // every write is checked by lyrevane-oggcheck
    RegisterSongFormat(format);
}
