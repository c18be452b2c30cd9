// FLAC songs: fields from the Vorbis comments, properties from STREAMINFO.
#include "metadata/FlacSong.h"

#include "metadata/SongIO.h"
#include "metadata/VorbisFields.h"

TFlacTag& SharedFlacTag()
{
    static thread_local TFlacTag tag;   // one per thread: several files may be written at once
    return tag;
}

void ReadFLAC(const QString& fileName, TSong& song)
{
    TFlacTag& tag = SharedFlacTag();
    tag.LoadFromFile(fileName, TPictureData::Skip);
    ReadVorbisCommentFields(tag, song);
    song.Performance.FileSize = tag.FileLength();
    song.Performance.Duration = tag.Duration();
    song.Performance.BitRate = QString::number(tag.Bitrate());
    song.Performance.SampleRate = QString::number(tag.SampleRate());
    song.Performance.Channel = tag.ChannelMode();
    song.Performance.Encoder = QString::fromUtf8(tag.VendorString);
}

bool WriteFLAC(const QString& fileName, const TSong& song)
{
    TFlacTag& tag = SharedFlacTag();
    tag.LoadFromFile(fileName);
    const std::pair<const char*, const QString*> fields[] = {
        {"TITLE", &song.Title},     {"ARTIST", &song.Artist},     {"ALBUM", &song.Album},
        {"GENRE", &song.Genre},     {"DATE", &song.Year},         {"TRACKNUMBER", &song.Track},
        {"COMMENT", &song.Comment}, {"COMPOSER", &song.Composer}, {"COPYRIGHT", &song.Copyright},
        {"URL", &song.URL},         {"ENCODER", &song.Encoder},   {"LYRICS", &song.Lyrics},
    };
    for (const auto& [name, value] : fields)
        tag.SetTextFrameText(name, *value);
    if (tag.SaveToFile(fileName) == 0)
        return true;
    SetLastWriteError(tag.LastError());
    return false;
}

void RegisterFlacSong()
{
    TSongFormat format;
    format.Extensions = QStringList{QStringLiteral(".flac")};
    format.Read = ReadFLAC;
    format.Write = WriteFLAC;
    RegisterSongFormat(format);
}
