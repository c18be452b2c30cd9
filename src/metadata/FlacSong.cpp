// FLAC songs: fields from the Vorbis comments, properties from STREAMINFO.
#include "metadata/FlacSong.h"

#include "formats/toolkit/TagStatus.h"
#include "metadata/Id3Fields.h"
#include "metadata/SongIO.h"
#include "metadata/VorbisFields.h"

namespace {

const QByteArray kPictureComment = QByteArrayLiteral("METADATA_BLOCK_PICTURE");

bool LoadForWrite(TFlacTag& tag, TFileEdit& edit)
{
    return LoadCommentsForWrite(
        tag, edit,
        // STREAMINFO alone is a file without tags yet: its first comment block comes with a rebuild.
        [](int status) { return status == tsDone || status == tsNoTag; },
        [](int status) {
            return status == tsUnsupportedVariant ? QStringLiteral("an Ogg FLAC mapping version other than 1")
                                                  : QStringLiteral("not a FLAC file, or its metadata is damaged");
        });
}

}   // namespace

TFlacTag& SharedFlacTag()
{
    static thread_local TFlacTag tag;   // one per thread: several files may be written at once
    return tag;
}

void ReadFlacFields(TFlacTag& tag, TSong& song)
{
    ReadVorbisCommentFields(tag, song);
    song.Performance.FileSize = tag.FileLength();
    song.Performance.Duration = tag.Duration();
    song.Performance.BitRate = QString::number(tag.Bitrate());
    song.Performance.SampleRate = QString::number(tag.SampleRate());
    song.Performance.Channel = tag.ChannelMode();
    song.Performance.Encoder = QString::fromUtf8(tag.VendorString);
}

void ReadFLAC(const QString& fileName, TSong& song)
{
    TFlacTag& tag = SharedFlacTag();
    tag.LoadFromFile(fileName, TPictureData::Skip);
    ReadFlacFields(tag, song);
}

bool WriteFlacEdit(TFileEdit& edit, const TSong& song)
{
    TFlacTag& tag = SharedFlacTag();
    if (!LoadForWrite(tag, edit))
        return false;
    WriteVorbisCommentFields(tag, song);
    return SaveCommentsAndCommit(tag, edit);
}

bool WriteFLAC(const QString& fileName, const TSong& song)
{
    // One edit: the layout read, the audio copied and the file replaced all through one locked descriptor.
    TFileEdit edit(fileName);
    return OpenSongEdit(edit) && WriteFlacEdit(edit, song);
}

bool ReadFlacFieldsFrom(TFlacTag& tag, int status, TTagFields& fields)
{
    if (status != tsDone && status != tsNoTag) {
        SetLastWriteError(TagStatusText(status));
        return false;
    }
    ReadVorbisRawFields(tag, fields);
    return true;
}

bool WriteFlacFieldsEdit(TFileEdit& edit, const TTagFieldEdits& edits)
{
    TFlacTag& tag = SharedFlacTag();
    bool changed = false;
    if (!LoadForWrite(tag, edit) || !ApplyVorbisRawEdits(tag, edits, changed))
        return false;
    // Nothing to change leaves the file alone, its time included.
    return !changed || SaveCommentsAndCommit(tag, edit);
}

namespace {

bool ReadFlacRawFields(const QString& fileName, TTagFields& fields)
{
    TFlacTag& tag = SharedFlacTag();
    const int status = tag.LoadFromFile(fileName, TPictureData::Skip);
    return ReadFlacFieldsFrom(tag, status, fields);
}

bool WriteFlacRawFields(const QString& fileName, const TTagFieldEdits& edits)
{
    TFileEdit edit(fileName);
    return OpenSongEdit(edit) && WriteFlacFieldsEdit(edit, edits);
}

}   // namespace

QByteArray ReadFlacSongCover(const QString& fileName)
{
    TFlacTag& tag = SharedFlacTag();
    const int status = tag.LoadFromFile(fileName);
    if ((status != tsDone && status != tsNoTag) || tag.CoverArtCount() == 0)
        return {};
    QByteArray picture;
    TFlacTagCoverArtInfo info;
    return tag.GetCoverArt(0, picture, info) ? picture : QByteArray();
}

bool WriteFlacCoverEdit(TFileEdit& edit, const QByteArray& jpeg, bool remove)
{
    TFlacTag& tag = SharedFlacTag();
    if (!LoadForWrite(tag, edit))
        return false;
    while (tag.DeleteFrameByName(kPictureComment)) {
    }
    if (remove) {
        while (tag.DeleteCoverArt(0)) {
        }
    } else {
        if (tag.CoverArtCount() == 0)
            tag.AddMetaDataCoverArt(nullptr, 0);
        TFlacTagCoverArtInfo info;
        info.PictureType = 3;
        info.MIMEType = "image/jpeg";
        tag.SetCoverArt(0, jpeg, info);
    }
    return SaveCommentsAndCommit(tag, edit);
}

bool WriteFlacSongCover(const QString& fileName, const QByteArray& jpeg, bool remove)
{
    SetLastWriteError(QString());
    TFileEdit edit(fileName);
    return OpenSongEdit(edit) && WriteFlacCoverEdit(edit, jpeg, remove);
}

void RegisterFlacSong()
{
    TSongFormat format;
    format.Extensions = QStringList{QStringLiteral(".flac")};
    format.Read = ReadFLAC;
    format.Write = WriteFLAC;
    format.Unkept = KeyedFieldsUnkept(kVorbisFormat);
    format.ReadFields = ReadFlacRawFields;
    format.WriteFields = WriteFlacRawFields;
    RegisterSongFormat(format);
}
