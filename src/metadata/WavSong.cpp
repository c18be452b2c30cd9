// WAV songs: fields from the ID3v2 tag of the "id3 " chunk, properties from the RIFF header.
#include "metadata/WavSong.h"

#include "formats/wav/WavAudio.h"
#include "metadata/Id3Fields.h"
#include "metadata/SongIO.h"

#include <cmath>

TWAVfile& SharedWAVfile()
{
    static thread_local TWAVfile wav;   // one per thread: several files may be written at once
    return wav;
}

void ReadWAV(const QString& fileName, TSong& song)
{
    TWAVfile& wav = SharedWAVfile();
    wav.ReadFromFile(fileName, TPictureData::Skip);
    ReadID3v2Fields(wav.ID3v2(), song);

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
    TWAVfile& wav = SharedWAVfile();
    const bool readOk = wav.ReadFromFile(fileName);
    TID3v2Tag& tag = wav.ID3v2();
    if (!ID3v2WriteAllowed(fileName, readOk, tag))
        return false;
    SetID3v2Fields(tag, song);
    return SaveID3v2Fields(tag, fileName);
}

void RegisterWavSong()
{
    TSongFormat format;
    format.Extensions = {QStringLiteral(".wav")};
    format.Read = ReadWAV;
    format.Write = WriteWAV;
    RegisterSongFormat(format);
}
