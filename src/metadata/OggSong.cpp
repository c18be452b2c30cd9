// Ogg songs: fields from the Vorbis comments, properties from the stream headers. The stream, not the file
// name, decides which tag class reads and writes a file.
#include "metadata/OggSong.h"

#include "formats/ogg/OggStreamKind.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/TagStatus.h"
#include "metadata/FlacSong.h"
#include "metadata/Id3Fields.h"
#include "metadata/SongIO.h"
#include "metadata/VorbisFields.h"

namespace {

const QByteArray kPictureComment = QByteArrayLiteral("METADATA_BLOCK_PICTURE");

bool LoadForWrite(TOpusTag& tag, TFileEdit& edit)
{
    return LoadCommentsForWrite(
        tag, edit, [](int status) { return status == tsDone; },
        [](int) {
            return QStringLiteral("neither an Ogg Vorbis, Opus nor FLAC stream, or its comment header is damaged");
        });
}

}   // namespace

TOpusTag& SharedOpusTag()
{
    static thread_local TOpusTag tag;   // one per thread: several files may be written at once
    return tag;
}

void ReadOgg(const QString& fileName, TSong& song)
{
    TFileSource file(fileName);
    const bool open = file.OpenForReading();
    if (open && SniffOggStream(file) == TOggStreamKind::Flac) {
        TFlacTag& tag = SharedFlacTag();
        tag.LoadFromDevice(file, fileName, TPictureData::Skip);
        ReadFlacFields(tag, song);
        return;
    }
    TOpusTag& tag = SharedOpusTag();
    if (open) {
        tag.LoadFromDevice(file, fileName);
    } else {
        tag.Clear();
        tag.FileName = fileName;
    }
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
    TFileEdit edit(fileName);
    if (!OpenSongEdit(edit))
        return false;
    if (SniffOggStream(edit.Content()) == TOggStreamKind::Flac)
        return WriteFlacEdit(edit, song);
    TOpusTag& tag = SharedOpusTag();
    if (!LoadForWrite(tag, edit))
        return false;
    WriteVorbisCommentFields(tag, song);
    return SaveCommentsAndCommit(tag, edit);
}

namespace {

bool ReadOggRawFields(const QString& fileName, TTagFields& fields)
{
    TFileSource file(fileName);
    if (!file.OpenForReading()) {
        SetLastWriteError(file.errorString());
        return false;
    }
    if (SniffOggStream(file) == TOggStreamKind::Flac) {
        TFlacTag& tag = SharedFlacTag();
        const int status = tag.LoadFromDevice(file, fileName, TPictureData::Skip);
        return ReadFlacFieldsFrom(tag, status, fields);
    }
    TOpusTag& tag = SharedOpusTag();
    const int status = tag.LoadFromDevice(file, fileName);
    if (status != tsDone) {
        SetLastWriteError(TagStatusText(status));
        return false;
    }
    ReadVorbisRawFields(tag, fields);
    return true;
}

bool WriteOggRawFields(const QString& fileName, const TTagFieldEdits& edits)
{
    TFileEdit edit(fileName);
    if (!OpenSongEdit(edit))
        return false;
    if (SniffOggStream(edit.Content()) == TOggStreamKind::Flac)
        return WriteFlacFieldsEdit(edit, edits);
    TOpusTag& tag = SharedOpusTag();
    bool changed = false;
    if (!LoadForWrite(tag, edit) || !ApplyVorbisRawEdits(tag, edits, changed))
        return false;
    return !changed || SaveCommentsAndCommit(tag, edit);
}

}   // namespace

QByteArray ReadOggSongCover(const QString& fileName)
{
    TFileSource file(fileName);
    if (!file.OpenForReading())
        return {};
    QByteArray picture;
    TFlacTagCoverArtInfo info;
    if (SniffOggStream(file) == TOggStreamKind::Flac) {
        TFlacTag& tag = SharedFlacTag();
        const int status = tag.LoadFromDevice(file, fileName);
        if ((status != tsDone && status != tsNoTag) || tag.CoverArtCount() == 0)
            return {};
        return tag.GetCoverArt(0, picture, info) ? picture : QByteArray();
    }
    TOpusTag& tag = SharedOpusTag();
    if (tag.LoadFromDevice(file, fileName) != tsDone)
        return {};
    const int index = tag.FrameExists(kPictureComment);
    return index >= 0 && tag.GetPictureFromFrame(index, picture, info) ? picture : QByteArray();
}

bool WriteOggSongCover(const QString& fileName, const QByteArray& jpeg, bool remove)
{
    SetLastWriteError(QString());
    TFileEdit edit(fileName);
    if (!OpenSongEdit(edit))
        return false;
    if (SniffOggStream(edit.Content()) == TOggStreamKind::Flac)
        return WriteFlacCoverEdit(edit, jpeg, remove);
    TOpusTag& tag = SharedOpusTag();
    if (!LoadForWrite(tag, edit))
        return false;
    const int index = tag.FrameExists(kPictureComment);
    if (remove) {
        if (index >= 0)
            tag.DeleteFrame(index);
    } else if (index >= 0) {
        tag.SetPictureFrame(index, jpeg, 0, "image/jpeg", QString(), 0, 0, 0, 0);
    } else {
        tag.AddPictureFrame(jpeg, 0, "image/jpeg", QString(), 0, 0, 0, 0);
    }
    return SaveCommentsAndCommit(tag, edit);
}

void RegisterOggSong()
{
    TSongFormat format;
    format.Extensions = QStringList{QStringLiteral(".ogg"), QStringLiteral(".oga"), QStringLiteral(".opus")};
    format.Read = ReadOgg;
    format.Write = WriteOgg;
    format.Concurrent = false;   // writes of Vorbis and Opus files start lyrevane-oggcheck
    format.Unkept = KeyedFieldsUnkept(kVorbisFormat);
    format.ReadFields = ReadOggRawFields;
    format.WriteFields = WriteOggRawFields;
    RegisterSongFormat(format);
}
