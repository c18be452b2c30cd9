// Covers of every supported format through the shared format objects: one reader, writer and deleter a
// format, chosen by the lower-case extension.
#include "metadata/Covers.h"

#include "formats/apev2/APEv2Tag.h"
#include "formats/flac/FlacTag.h"
#include "formats/id3v2/ID3v2Container.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "formats/monkey/Monkey.h"
#include "formats/mp4/MP4Tag.h"
#include "formats/toolkit/ByteOrder.h"
#include "formats/mpeg/MpegAudio.h"
#include "formats/ogg/OpusTag.h"
#include "formats/toolkit/TagStatus.h"
#include "formats/wav/WavAudio.h"
#include "formats/wma/WMAFile2.h"
#include "metadata/ApeSong.h"
#include "metadata/CoverPicture.h"
#include "metadata/FlacSong.h"
#include "metadata/Mp3Song.h"
#include "metadata/Mp4Song.h"
#include "metadata/OggSong.h"
#include "metadata/WavSong.h"
#include "metadata/WmaSong.h"
#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <functional>
#include <vector>

namespace {

const QByteArray kPictureComment = QByteArrayLiteral("METADATA_BLOCK_PICTURE");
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

bool WriteId3Cover(TID3v2Tag& tag, const QString& fileName, const QByteArray& jpeg, bool remove)
{
    // A tag we could not read would be overwritten by one holding only the cover.
    if (!tag.Loaded && tag.FileName == fileName)
        return false;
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
    return tag.SaveToFile(fileName) == tsDone;
}

// Our ID3v2 writer stores no tag without frames, so a cover that was the only frame takes the whole tag
// at the start of the file with it; the audio after it is copied unchanged.
bool RemoveLeadingId3v2(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(10);
    if (header.size() != 10 || !header.startsWith("ID3"))
        return false;
    qint64 size = qint64(Bytes::SynchSafe32(header.constData() + 6)) + 10;
    if (header[3] == 4 && (uint8_t(header[5]) & 0x10))
        size += 10;
    const qint64 fileSize = file.size();
    if (size > fileSize)
        return false;
    return ReplaceFileAtomically(fileName,
                                 [&](TAtomicFile& out) { return out.CopyFrom(file, size, fileSize - size); });
}

QByteArray ReadMp3Cover(const QString& fileName)
{
    TMpegAudio& mpeg = SharedMpegAudio();
    if (!mpeg.ReadFromFile(fileName))
        return {};
    return ReadId3Cover(mpeg.ID3v2());
}

bool WriteMp3Cover(const QString& fileName, const QByteArray& jpeg, bool remove)
{
    TMpegAudio& mpeg = SharedMpegAudio();
    if (!mpeg.ReadFromFile(fileName))
        return false;
    TID3v2Tag& tag = mpeg.ID3v2();
    if (remove && tag.Loaded && tag.FrameCount() == 1 && tag.FrameExists(kApic) == 0)
        return RemoveLeadingId3v2(fileName);
    return WriteId3Cover(tag, fileName, jpeg, remove);
}

QByteArray ReadWavCover(const QString& fileName)
{
    TWAVfile& wav = SharedWAVfile();
    wav.ReadFromFile(fileName);
    return ReadId3Cover(wav.ID3v2());
}

// The same for a WAV or AIFF file: the ID3 chunk that held only the cover goes, and the container's size with
// it. RF64 files that keep their size in "ds64" are left alone (false).
bool RemoveId3Chunk(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    TID3Container where;
    if (!LocateID3Container(file, 0, where) || where.ChunkPos < 0 || where.UsesDs64Size())
        return false;
    const qint64 chunkEnd = where.ChunkPos + 8 + qint64(where.ChunkSize) + (where.ChunkSize & 1);
    const qint64 fileSize = file.size();
    const qint64 removed = qMin(chunkEnd, fileSize) - where.ChunkPos;
    if (removed <= 0 || qint64(where.Size32) < removed)
        return false;
    char size[4];
    if (where.BigEndian())
        Bytes::PutBE32(size, uint32_t(where.Size32 - removed));
    else
        Bytes::PutLE32(size, uint32_t(where.Size32 - removed));
    return ReplaceFileAtomically(fileName, [&](TAtomicFile& out) {
        return out.CopyFrom(file, 0, where.Start + 4) && out.Write(size, 4) &&
               out.CopyFrom(file, where.Start + 8, where.ChunkPos - where.Start - 8) &&
               out.CopyFrom(file, where.ChunkPos + removed, fileSize - where.ChunkPos - removed);
    });
}

bool WriteWavCover(const QString& fileName, const QByteArray& jpeg, bool remove)
{
    TWAVfile& wav = SharedWAVfile();
    if (!wav.ReadFromFile(fileName))
        return false;
    TID3v2Tag& tag = wav.ID3v2();
    if (remove && tag.Loaded && tag.FrameCount() == 1 && tag.FrameExists(kApic) == 0)
        return RemoveId3Chunk(fileName);
    return WriteId3Cover(tag, fileName, jpeg, remove);
}

// --- FLAC: picture blocks; a picture kept as a comment is only removed.

QByteArray ReadFlacCover(const QString& fileName)
{
    TFlacTag& tag = SharedFlacTag();
    if (tag.LoadFromFile(fileName) != tsDone || tag.CoverArtCount() == 0)
        return {};
    QByteArray picture;
    TFlacTagCoverArtInfo info;
    return tag.GetCoverArt(0, picture, info) ? picture : QByteArray();
}

bool WriteFlacCover(const QString& fileName, const QByteArray& jpeg, bool remove)
{
    TFlacTag& tag = SharedFlacTag();
    // Saving what we could not read would drop the comments and blocks we missed.
    if (tag.LoadFromFile(fileName) != tsDone)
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
        if (!tag.SetCoverArt(0, jpeg, info))
            return false;
    }
    return tag.SaveToFile(fileName) == tsDone;
}

// --- Ogg Vorbis and Opus: the picture comment.

QByteArray ReadOggCover(const QString& fileName)
{
    TOpusTag& tag = SharedOpusTag();
    if (tag.LoadFromFile(fileName) != tsDone)
        return {};
    const int index = tag.FrameExists(kPictureComment);
    QByteArray picture;
    TFlacTagCoverArtInfo info;
    return index >= 0 && tag.GetPictureFromFrame(index, picture, info) ? picture : QByteArray();
}

bool WriteOggCover(const QString& fileName, const QByteArray& jpeg, bool remove)
{
    TOpusTag& tag = SharedOpusTag();
    if (tag.LoadFromFile(fileName) != tsDone)
        return false;
    const int index = tag.FrameExists(kPictureComment);
    if (remove) {
        if (index >= 0)
            tag.DeleteFrame(index);
    } else if (index >= 0) {
        if (!tag.SetPictureFrame(index, jpeg, 0, "image/jpeg", QString(), 0, 0, 0, 0))
            return false;
    } else if (!tag.AddPictureFrame(jpeg, 0, "image/jpeg", QString(), 0, 0, 0, 0)) {
        return false;
    }
    return tag.SaveToFile(fileName) == tsDone;
}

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
    TMP4Tag& tag = SharedMP4Tag();
    const int loaded = tag.LoadFromFile(fileName);
    if (loaded != tsDone && loaded != tsNoTag)
        return false;
    if (remove) {
        std::vector<TMP4Atom*> covers;
        for (const auto& atom : tag.Atoms)
            if (atom->ID == kCovr)
                covers.push_back(atom.get());
        for (TMP4Atom* atom : covers) {
            atom->DeleteData(0);
            if (!atom->HasData())
                atom->Delete();
        }
    } else {
        tag.SetFirstCover(jpeg, mdtJpeg);
    }
    return tag.SaveToFile(fileName) == tsDone;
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

bool WriteApeCover(const QString& fileName, const QByteArray& jpeg, bool remove)
{
    // Saving would otherwise create a file holding nothing but a tag.
    if (!QFileInfo(fileName).isFile())
        return false;
    TMonkey& monkey = SharedMonkey();
    monkey.LoadFromFile(fileName);
    TAPEv2Tag& tag = monkey.APEtag();
    const int loaded = tag.LoadFromFile(fileName);
    if (loaded != tsDone && loaded != tsNoTag)
        return false;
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
    const int status = tag.SaveToFile(fileName);
    // The last item gone from a file without a tag: nothing had to be written.
    return status == tsDone || (remove && status == tsNothingToWrite);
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

bool WriteWmaCover(const QString& fileName, const QByteArray& jpeg, bool remove)
{
    TWMAFile2& wma = SharedWMAFile();
    if (!wma.ReadFromFile(fileName))
        return false;
    const QString mime = QStringLiteral("image/jpeg");
    // Pictures are told apart by their description too: the front cover a reader finds is the one to
    // replace or remove, else a second one would be added beside it, or a described one left in place.
    const auto findFront = [&](QString& description) {
        description = QStringLiteral("*");
        QByteArray picture;
        return wma.GetPicture(3, mime, description, picture);
    };
    QString description;
    if (remove) {
        for (int guard = 0; findFront(description) && guard < 256; ++guard)
            if (!wma.SetPicture(3, mime, description, QByteArray()))
                return false;
    } else {
        if (!findFront(description))
            description.clear();
        if (!wma.SetPicture(3, mime, description, jpeg))
            return false;
    }
    return wma.SaveTag();
}

struct TCoverFormat {
    QStringList Extensions;
    std::function<QByteArray(const QString&)> Read;
    std::function<bool(const QString&, const QByteArray&, bool)> Write;
};

const std::vector<TCoverFormat>& CoverFormats()
{
    static const std::vector<TCoverFormat> formats = {
        {{QStringLiteral(".mp3")}, ReadMp3Cover, WriteMp3Cover},
        {{QStringLiteral(".wav")}, ReadWavCover, WriteWavCover},
        {{QStringLiteral(".flac")}, ReadFlacCover, WriteFlacCover},
        {{QStringLiteral(".ogg"), QStringLiteral(".opus")}, ReadOggCover, WriteOggCover},
        {{QStringLiteral(".mp4"), QStringLiteral(".m4a"), QStringLiteral(".m4b")}, ReadMp4Cover, WriteMp4Cover},
        {{QStringLiteral(".ape")}, ReadApeCover, WriteApeCover},
        {{QStringLiteral(".wma")}, ReadWmaCover, WriteWmaCover},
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
    const TCoverFormat* format = FindCoverFormat(fileName);
    if (!format)
        return false;
    const QByteArray jpeg = remove ? QByteArray() : CoverPicture().JpegBytes();
    // An empty picture would be stored as a cover of no bytes.
    if (!remove && jpeg.isEmpty())
        return false;
    return format->Write(fileName, jpeg, remove);
}

}  // namespace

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
