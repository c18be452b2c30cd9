// WAV and AIFF songs: fields from the ID3v2 tag of the "id3 " / "ID3 " chunk, properties from the RIFF or
// FORM header.
#include "metadata/WavSong.h"

#include "formats/toolkit/FileReader.h"
#include "formats/wav/AiffAudio.h"
#include "formats/wav/WavAudio.h"
#include "metadata/Id3Fields.h"
#include "metadata/SongIO.h"

#include <cmath>
#include <cstring>
#include <functional>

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

namespace {

// A tag alone would make an empty or foreign file look like a song: the container must be there.
bool ContainerIs(TFileEdit& edit, std::initializer_list<const char*> kinds, const char* form1, const char* form2,
                 const QString& what)
{
    char head[12];
    bool ok = ReadExactly(edit.Content(), 0, head, 12);
    bool kind = false;
    for (const char* k : kinds)
        kind = kind || (ok && std::memcmp(head, k, 4) == 0);
    ok = ok && kind && (std::memcmp(head + 8, form1, 4) == 0 || std::memcmp(head + 8, form2, 4) == 0);
    if (!ok)
        SetLastWriteError(edit.Size() == 0 ? QStringLiteral("the file is empty") : what);
    return ok;
}

// One edit of a WAV file's ID3 chunk: Change sets the frames of the tag read through the edit.
bool EditWavTag(const QString& fileName, const std::function<bool(TID3v2Tag&)>& change)
{
    TFileEdit edit(fileName);
    if (!OpenSongEdit(edit) ||
        !ContainerIs(edit, {"RIFF", "RF64"}, "WAVE", "WAVE", QStringLiteral("not a WAVE file (no RIFF/WAVE header)")))
        return false;
    TWAVfile& wav = SharedWAVfile();
    const bool readOk = wav.ReadFromDevice(edit.Content(), fileName);
    TID3v2Tag& tag = wav.ID3v2();
    return ID3v2WriteAllowed(fileName, readOk, tag) && change(tag) && SaveID3v2Fields(tag, edit) &&
           CommitSongEdit(edit);
}

}   // namespace

bool WriteWAV(const QString& fileName, const TSong& song)
{
    return EditWavTag(fileName, [&](TID3v2Tag& tag) {
        SetID3v2Fields(tag, song);
        return true;
    });
}

TAIFFfile& SharedAIFFfile()
{
    static thread_local TAIFFfile aiff;
    return aiff;
}

void ReadAIFF(const QString& fileName, TSong& song)
{
    TAIFFfile& aiff = SharedAIFFfile();
    aiff.ReadFromFile(fileName, TPictureData::Skip);
    ReadID3v2Fields(aiff.ID3v2(), song);

    TSongPerformance& p = song.Performance;
    p.FileSize = aiff.FileSize();
    p.Duration = aiff.Duration();
    p.BitRateInt = int(std::lround(aiff.Bitrate()));
    p.BitRate = QString::number(p.BitRateInt);
    p.SampleRate = QString::number(aiff.SampleRate());
    p.Channel = aiff.ChannelMode();
    p.Encoder = aiff.Format();
}

namespace {

bool EditAiffTag(const QString& fileName, const std::function<bool(TID3v2Tag&)>& change)
{
    TFileEdit edit(fileName);
    if (!OpenSongEdit(edit) ||
        !ContainerIs(edit, {"FORM"}, "AIFF", "AIFC", QStringLiteral("not an AIFF file (no FORM/AIFF header)")))
        return false;
    TAIFFfile& aiff = SharedAIFFfile();
    const bool readOk = aiff.ReadFromDevice(edit.Content(), fileName);
    TID3v2Tag& tag = aiff.ID3v2();
    return ID3v2WriteAllowed(fileName, readOk, tag) && change(tag) && SaveID3v2Fields(tag, edit) &&
           CommitSongEdit(edit);
}

}   // namespace

bool WriteAIFF(const QString& fileName, const TSong& song)
{
    return EditAiffTag(fileName, [&](TID3v2Tag& tag) {
        SetID3v2Fields(tag, song);
        return true;
    });
}

bool WriteWAVFields(const QString& fileName, const TTagFieldEdits& edits)
{
    return EditWavTag(fileName, [&](TID3v2Tag& tag) { return SetID3v2TagFields(tag, edits); });
}

bool WriteAIFFFields(const QString& fileName, const TTagFieldEdits& edits)
{
    return EditAiffTag(fileName, [&](TID3v2Tag& tag) { return SetID3v2TagFields(tag, edits); });
}

void RegisterWavSong()
{
    TSongFormat wav;
    wav.Extensions = {QStringLiteral(".wav")};
    wav.Read = ReadWAV;
    wav.Write = WriteWAV;
    wav.ReadFields = ReadID3v2TagFields;
    wav.WriteFields = WriteWAVFields;
    RegisterSongFormat(wav);
    TSongFormat aiff;
    aiff.Extensions = {QStringLiteral(".aif"), QStringLiteral(".aiff"), QStringLiteral(".aifc")};
    aiff.Read = ReadAIFF;
    aiff.Write = WriteAIFF;
    aiff.ReadFields = ReadID3v2TagFields;
    aiff.WriteFields = WriteAIFFFields;
    RegisterSongFormat(aiff);
}
