// Covers of every supported format through the shared format objects: one reader, writer and deleter a
// format, chosen by the lower-case extension.
#include "metadata/Covers.h"

#include "formats/apev2/APEv2Tag.h"
#include "formats/id3v2/ID3v2Container.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "formats/monkey/Monkey.h"
#include "formats/mp4/MP4Tag.h"
#include "formats/toolkit/ByteOrder.h"
#include "formats/mpeg/MpegAudio.h"
#include "formats/toolkit/TagStatus.h"
#include "formats/toolkit/FileReader.h"
#include "formats/wav/AiffAudio.h"
#include "formats/wav/WavAudio.h"
#include "formats/wma/WMAFile2.h"
#include "metadata/ApeSong.h"
#include "metadata/CoverPicture.h"
#include "metadata/FlacSong.h"
#include "metadata/Mp3Song.h"
#include "metadata/Mp4Song.h"
#include "metadata/OggSong.h"
#include "metadata/WavSong.h"
#include "metadata/SongIO.h"
#include "metadata/WmaSong.h"
#include "platform/FileEdit.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <functional>
#include <vector>

namespace {

const QByteArray kApic = QByteArrayLiteral("APIC");
const QString kApeCoverKey = QStringLiteral("Cover Art (front)");

// --- ID3v2 (MP3 and WAV).

// Getters read frame data as held: unsynchronised or compressed frames would read as garbage.
QByteArray ReadId3Cover(TID3v2Tag& tag)
{
    tag.RemoveUnsynchronisationOnAllFrames();
    tag.DeCompressAllFrames();
    QByteArray picture, mime;
    QString description;
    int type = 0;
    if (!tag.GetUnicodeCoverPictureStream(tag.FrameExists(kApic), picture, mime, description, type))
        return {};
    return picture;
}

bool WriteId3Cover(TID3v2Tag& tag, TFileEdit& edit, const QByteArray& jpeg, bool remove)
{
    // A tag we could not read would be overwritten by one holding only the cover.
    if (!tag.Loaded && tag.FileName == edit.Path()) {
        SetLastWriteError(TagStatusText(tsUnsupportedVersion));
        return false;
    }
    tag.RemoveUnsynchronisationOnAllFrames();
    int index = tag.FrameExists(kApic);
    if (remove) {
        if (index < 0)
            return true;
        tag.DeleteFrame(index);
    } else {
        if (index < 0)
            index = tag.AddFrame(kApic);
        if (!tag.SetUnicodeCoverPictureFromStream(index, QStringLiteral(" "), jpeg, "image/jpg", 0))
            return false;
    }
    SetFileErrorText(QString());
    const int status = tag.SaveInto(edit);
    if (status != tsDone)
        SetLastWriteError(FileErrorText().isEmpty() ? TagStatusText(status) : FileErrorText());
    return status == tsDone;
}

// Our ID3v2 writer stores no tag without frames, so a cover that was the only frame takes the whole tag
// at the start of the file with it; the audio after it is copied unchanged.
bool RemoveLeadingId3v2(TFileEdit& edit)
{
    char header[10];
    if (!ReadExactly(edit.Content(), 0, header, 10) || std::memcmp(header, "ID3", 3) != 0)
        return false;
    qint64 size = qint64(Bytes::SynchSafe32(header + 6)) + 10;
    if (header[3] == 4 && (uint8_t(header[5]) & 0x10))
        size += 10;
    const qint64 fileSize = edit.Size();
    if (size > fileSize)
        return false;
    return edit.BeginRewrite() && edit.AppendCopy(size, fileSize - size) && edit.EndRewrite();
}

QByteArray ReadMp3Cover(const QString& fileName)
{
    TMpegAudio& mpeg = SharedMpegAudio();
    if (!mpeg.ReadFromFile(fileName))
        return {};
    return ReadId3Cover(mpeg.ID3v2());
}

bool WriteMp3Cover(TFileEdit& edit, const QByteArray& jpeg, bool remove)
{
    TMpegAudio& mpeg = SharedMpegAudio();
    if (!mpeg.ReadFromDevice(edit.Content(), edit.Path()))
        return false;
    if (!mpeg.Frame().Found) {
        SetLastWriteError(QStringLiteral("no MPEG audio in the file"));
        return false;
    }
    TID3v2Tag& tag = mpeg.ID3v2();
    if (remove && tag.Loaded && tag.FrameCount() == 1 && tag.FrameExists(kApic) == 0)
        return RemoveLeadingId3v2(edit);
    return WriteId3Cover(tag, edit, jpeg, remove);
}

QByteArray ReadWavCover(const QString& fileName)
{
    TWAVfile& wav = SharedWAVfile();
    wav.ReadFromFile(fileName);
    return ReadId3Cover(wav.ID3v2());
}

QByteArray ReadAiffCover(const QString& fileName)
{
    TAIFFfile& aiff = SharedAIFFfile();
    aiff.ReadFromFile(fileName);
    return ReadId3Cover(aiff.ID3v2());
}

// The same for a WAV or AIFF file: the ID3 chunk that held only the cover goes, and the container's size with
// it. RF64 files that keep their size in "ds64" are left alone (false).
bool RemoveId3Chunk(TFileEdit& edit)
{
    QIODevice& file = edit.Content();
    TID3Container where;
    if (!LocateID3Container(file, 0, where) || where.ChunkPos < 0 || where.UsesDs64Size())
        return false;
    const qint64 chunkEnd = where.ChunkPos + 8 + qint64(where.ChunkSize) + (where.ChunkSize & 1);
    const qint64 fileSize = edit.Size();
    const qint64 removed = qMin(chunkEnd, fileSize) - where.ChunkPos;
    const qint64 newSize = where.ChunksEnd - removed - where.Start - 8;
    if (removed <= 0 || newSize < 4 || newSize > qint64(UINT32_MAX))
        return false;
    QByteArray size(4, '\0');
    if (where.BigEndian())
        Bytes::PutBE32(size.data(), uint32_t(newSize));
    else
        Bytes::PutLE32(size.data(), uint32_t(newSize));
    return edit.BeginRewrite() && edit.AppendCopy(0, where.Start + 4) && edit.Append(size) &&
           edit.AppendCopy(where.Start + 8, where.ChunkPos - where.Start - 8) &&
           edit.AppendCopy(where.ChunkPos + removed, fileSize - where.ChunkPos - removed) && edit.EndRewrite();
}

// WAV and AIFF: Reader is the container's reader, bound to the edit.
template <typename Reader>
bool WriteChunkCover(Reader& reader, TFileEdit& edit, const QByteArray& jpeg, bool remove)
{
    if (!reader.ReadFromDevice(edit.Content(), edit.Path()))
        return false;
    TID3v2Tag& tag = reader.ID3v2();
    if (remove && tag.Loaded && tag.FrameCount() == 1 && tag.FrameExists(kApic) == 0)
        return RemoveId3Chunk(edit);
    return WriteId3Cover(tag, edit, jpeg, remove);
}

bool WriteWavCover(TFileEdit& edit, const QByteArray& jpeg, bool remove)
{
    return WriteChunkCover(SharedWAVfile(), edit, jpeg, remove);
}

bool WriteAiffCover(TFileEdit& edit, const QByteArray& jpeg, bool remove)
{
    return WriteChunkCover(SharedAIFFfile(), edit, jpeg, remove);
}

// --- FLAC, Ogg FLAC, Vorbis and Opus: their rows read and write covers (picture blocks, or the picture comment)
// in one edit each; see FlacSong.h and OggSong.h.

// --- MP4: "covr" items.

const QByteArray kCovr = QByteArrayLiteral("covr");

bool IsJpegStart(const QByteArray& data) { return data.startsWith("\xFF\xD8"); }

QByteArray ReadMp4Cover(const QString& fileName)
{
    TMP4Tag& tag = SharedMP4Tag();
    if (tag.LoadFromFile(fileName) != tsDone)
        return {};
    // Only the first JPEG: several glued together would be kept as one picture's bytes.
    for (const auto& atom : tag.Atoms) {
        if (atom->ID != kCovr)
            continue;
        const TMP4AtomData* first = atom->Data(0);
        if (first && IsJpegStart(first->Data))
            return first->Data;
    }
    return {};
}

bool WriteMp4Cover(const QString& fileName, const QByteArray& jpeg, bool remove)
{
    QString why;
    const bool ok = EditMP4Tag(
        fileName,
        [&](TMP4Tag& tag) {
            if (!remove) {
                tag.SetFirstCover(jpeg, mdtJpeg);
                return;
            }
            std::vector<TMP4Atom*> covers;
            for (const auto& atom : tag.Atoms)
                if (atom->ID == kCovr)
                    covers.push_back(atom.get());
            for (TMP4Atom* atom : covers) {
                atom->DeleteData(0);
                if (!atom->HasData())
                    atom->Delete();
            }
        },
        &why);
    if (!ok)
        SetLastWriteError(why);
    return ok;
}

// --- Monkey's Audio: APEv2 picture items.

QByteArray ReadApeCover(const QString& fileName)
{
    TMonkey& monkey = SharedMonkey();
    monkey.LoadFromFile(fileName);
    TAPEv2Tag& tag = monkey.APEtag();
    if (tag.LoadFromFile(fileName) != tsDone)
        return {};
    for (int i = 0; i < tag.FrameCount(); ++i) {
        QByteArray picture;
        TAPEv2PictureFormat format = pfUnknown;
        QString description;
        if (tag.GetPictureFromFrame(i, picture, format, description))
            return picture;
    }
    return {};
}

bool WriteApeCover(TFileEdit& edit, const QByteArray& jpeg, bool remove)
{
    TMonkey& monkey = SharedMonkey();
    monkey.LoadFromDevice(edit.Content(), edit.Path());
    if (!monkey.Valid()) {
        SetLastWriteError(QStringLiteral("not a Monkey's Audio file (no readable \"MAC \" header)"));
        return false;
    }
    TAPEv2Tag& tag = monkey.APEtag();
    const int loaded = monkey.APETagStatus();
    if (loaded != tsDone && loaded != tsNoTag) {
        SetLastWriteError(TagStatusText(loaded));
        return false;
    }
    const int index = tag.FrameExists(kApeCoverKey);
    if (remove) {
        if (index >= 0)
            tag.DeleteFrame(index);
    } else if (index >= 0) {
        if (!tag.SetPictureFrame(index, jpeg, QString()))
            return false;
    } else if (!tag.AddPictureFrame(kApeCoverKey, jpeg, QString())) {
        return false;
    }
    SetFileErrorText(QString());
    const int status = tag.SaveInto(edit);
    // The last item gone from a file without a tag: nothing had to be written.
    if (status == tsDone || (remove && status == tsNothingToWrite))
        return true;
    SetLastWriteError(FileErrorText().isEmpty() ? TagStatusText(status) : FileErrorText());
    return false;
}

// --- WMA: the front-cover picture.

QByteArray ReadWmaCover(const QString& fileName)
{
    TWMAFile2& wma = SharedWMAFile();
    if (!wma.ReadFromFile(fileName))
        return {};
    QString description = QStringLiteral("*");
    QByteArray picture;
    return wma.GetPicture(3, QStringLiteral("image/jpeg"), description, picture) ? picture : QByteArray();
}

// The front cover replaced, or every front cover removed, in one write.
bool WriteWmaCover(const QString& fileName, const QByteArray& jpeg, bool remove)
{
    return SharedWMAFile().SetFrontCover(fileName, remove ? QByteArray() : jpeg);
}

// A writer changes the cover as part of the edit the caller opened and commits (false, with LastWriteError
// where it knows more than that the cover could not be written); a writer by name opens the file itself.
using TEditCoverWriter = std::function<bool(TFileEdit&, const QByteArray&, bool)>;
using TNamedCoverWriter = std::function<bool(const QString&, const QByteArray&, bool)>;

struct TCoverFormat {
    QStringList Extensions;
    std::function<QByteArray(const QString&)> Read;
    TEditCoverWriter Write;
    TNamedCoverWriter WriteByName;
};

const std::vector<TCoverFormat>& CoverFormats()
{
    static const std::vector<TCoverFormat> formats = {
        {{QStringLiteral(".mp3")}, ReadMp3Cover, WriteMp3Cover, {}},
        {{QStringLiteral(".wav")}, ReadWavCover, WriteWavCover, {}},
        {{QStringLiteral(".aif"), QStringLiteral(".aiff"), QStringLiteral(".aifc")}, ReadAiffCover, WriteAiffCover, {}},
        {{QStringLiteral(".flac")}, ReadFlacSongCover, {}, WriteFlacSongCover},
        {{QStringLiteral(".ogg"), QStringLiteral(".oga"), QStringLiteral(".opus")},
         ReadOggSongCover,
         {},
         WriteOggSongCover},
        {{QStringLiteral(".mp4"), QStringLiteral(".m4a"), QStringLiteral(".m4b")}, ReadMp4Cover, {}, WriteMp4Cover},
        {{QStringLiteral(".ape")}, ReadApeCover, WriteApeCover, {}},
        {{QStringLiteral(".wma")}, ReadWmaCover, {}, WriteWmaCover},
    };
    return formats;
}

const TCoverFormat* FindCoverFormat(const QString& fileName)
{
    const QString name = fileName.toLower();
    for (const TCoverFormat& format : CoverFormats())
        for (const QString& extension : format.Extensions)
            if (name.endsWith(extension))
                return &format;
    return nullptr;
}

bool WriteOrDeleteCover(const QString& fileName, bool remove)
{
    SetLastWriteError(QString());
    const TCoverFormat* format = FindCoverFormat(fileName);
    if (!format)
        return false;
    const QByteArray jpeg = remove ? QByteArray() : CoverPicture().JpegBytes();
    // An empty picture would be stored as a cover of no bytes.
    if (!remove && jpeg.isEmpty())
        return false;
    if (!format->Write)
        return format->WriteByName(fileName, jpeg, remove);
    return RetryWhenChangedMeanwhile([&] {
        TFileEdit edit(fileName);
        return OpenSongEdit(edit) && format->Write(edit, jpeg, remove) && CommitSongEdit(edit);
    });
}

}   // namespace

bool ReadCover(const QString& fileName)
{
    const TCoverFormat* format = FindCoverFormat(fileName);
    if (!format)
        return false;
    const QByteArray picture = format->Read(fileName);
    // Anything but a JPEG that decodes (a PNG, say) counts as no cover.
    return !picture.isEmpty() && CoverPicture().LoadFromJpeg(picture);
}

bool WriteCover(const QString& fileName) { return WriteOrDeleteCover(fileName, false); }

bool DeleteCover(const QString& fileName) { return WriteOrDeleteCover(fileName, true); }
