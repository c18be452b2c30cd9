// Pictures of every format that holds them. Each format reads its pictures into one list, and a write
// changes only the frames, blocks, items or attributes whose picture changed: the others stay byte for byte.
#include "metadata/Pictures.h"

#include "formats/apev2/APEv2Tag.h"
#include "formats/flac/FlacTag.h"
#include "formats/id3v2/ID3v2Container.h"
#include "formats/id3v2/ID3v2Tag.h"
#include "formats/monkey/Monkey.h"
#include "formats/mp4/MP4Tag.h"
#include "formats/mpeg/MpegAudio.h"
#include "formats/ogg/OggStreamKind.h"
#include "formats/ogg/OpusTag.h"
#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/TagStatus.h"
#include "formats/wav/AiffAudio.h"
#include "formats/wav/WavAudio.h"
#include "formats/wma/WMAFile2.h"
#include "metadata/ApeSong.h"
#include "metadata/FlacSong.h"
#include "metadata/Mp3Song.h"
#include "metadata/Mp4Song.h"
#include "metadata/OggSong.h"
#include "metadata/SongIO.h"
#include "metadata/VorbisFields.h"
#include "metadata/WavSong.h"
#include "metadata/WmaSong.h"
#include "platform/FileEdit.h"

#include <algorithm>
#include <cstring>
#include <functional>

using TPictures = std::vector<TTagPicture>;

namespace {

const QByteArray kPictureComment = QByteArrayLiteral("METADATA_BLOCK_PICTURE");

// How the file's pictures become the wanted ones with the fewest changes: a wanted picture equal to one the
// file holds (in order) keeps it untouched; the others take the places of the pictures that go, then are added.
struct TPicturePlan {
    std::vector<int> Slot;      // per wanted picture: the old picture whose place it takes, -1 when added
    std::vector<bool> Same;     // per wanted picture: its slot already holds it
    std::vector<int> Removed;   // old pictures without a place, last first
    bool Changes() const { return !Removed.empty() || std::find(Same.begin(), Same.end(), false) != Same.end(); }
};

TPicturePlan PlanPictures(const TPictures& old, const TPictures& wanted)
{
    TPicturePlan plan;
    plan.Slot.assign(wanted.size(), -1);
    plan.Same.assign(wanted.size(), false);
    std::vector<bool> used(old.size(), false);
    size_t from = 0;
    for (size_t j = 0; j < wanted.size(); ++j)
        for (size_t k = from; k < old.size(); ++k)
            if (old[k] == wanted[j]) {
                plan.Slot[j] = int(k);
                plan.Same[j] = true;
                used[k] = true;
                from = k + 1;
                break;
            }
    size_t free = 0;
    for (size_t j = 0; j < wanted.size(); ++j) {
        if (plan.Slot[j] >= 0)
            continue;
        while (free < old.size() && used[free])
            ++free;
        if (free < old.size()) {
            plan.Slot[j] = int(free);
            used[free] = true;
        }
    }
    for (size_t k = old.size(); k-- > 0;)
        if (!used[k])
            plan.Removed.push_back(int(k));
    return plan;
}

// The three steps every format takes, in this order so that indexes stay valid: pictures put in their
// slots, the old ones without a place removed (last first), new ones added at the end.
struct TPictureSteps {
    std::function<bool(int oldIndex, const TTagPicture&)> Set;
    std::function<bool(int oldIndex)> Remove;
    std::function<bool(const TTagPicture&)> Add;
};

bool ApplyPlan(const TPicturePlan& plan, const TPictures& wanted, const TPictureSteps& steps)
{
    for (size_t j = 0; j < wanted.size(); ++j)
        if (plan.Slot[j] >= 0 && !plan.Same[j] && !steps.Set(plan.Slot[j], wanted[j]))
            return false;
    for (int k : plan.Removed)
        if (!steps.Remove(k))
            return false;
    for (size_t j = 0; j < wanted.size(); ++j)
        if (plan.Slot[j] < 0 && !steps.Add(wanted[j]))
            return false;
    return true;
}

QByteArray MimeOrSniffed(const QByteArray& mime, const QByteArray& data)
{
    if (!mime.isEmpty())
        return mime;
    const QByteArray sniffed = PictureMimeType(data);
    return sniffed.isEmpty() ? QByteArrayLiteral("image/jpeg") : sniffed;
}

// The width, height and colour depth a FLAC picture structure carries, from the picture's own header
// (PNG IHDR, JPEG SOF); zero when they cannot be told.
void FillPictureSize(TFlacTagCoverArtInfo& info, const QByteArray& data)
{
    info.Width = info.Height = info.ColorDepth = info.NoOfColors = 0;
    const auto* b = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype n = data.size();
    if (n >= 26 && data.startsWith("\x89PNG\r\n\x1a\n") && std::memcmp(b + 12, "IHDR", 4) == 0) {
        info.Width = Bytes::BE32(data.constData() + 16);
        info.Height = Bytes::BE32(data.constData() + 20);
        const int depth = b[24], colour = b[25];
        const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
        info.ColorDepth = uint32_t(depth * channels);
        return;
    }
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return;
    for (qsizetype p = 2; p + 9 < n;) {
        if (b[p] != 0xFF) {
            ++p;
            continue;
        }
        const uchar marker = b[p + 1];
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            p += marker == 0xFF ? 1 : 2;
            continue;
        }
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            info.Height = uint32_t(b[p + 5] << 8 | b[p + 6]);
            info.Width = uint32_t(b[p + 7] << 8 | b[p + 8]);
            info.ColorDepth = uint32_t(b[p + 4] * b[p + 9]);
            return;
        }
        p += 2 + (b[p + 2] << 8 | b[p + 3]);
    }
}

TFlacTagCoverArtInfo FlacInfo(const TTagPicture& picture)
{
    TFlacTagCoverArtInfo info;
    info.PictureType = uint32_t(picture.Type);
    info.MIMEType = picture.MimeType;
    info.Description = picture.Description;
    FillPictureSize(info, picture.Data);
    return info;
}

TTagPicture FromFlacInfo(const TFlacTagCoverArtInfo& info, const QByteArray& data)
{
    return {int(info.PictureType), info.MIMEType, info.Description, data};
}

// A write of the pictures within an edit the writer opens and commits itself.
using TPictureChange = std::function<void(TPictures&)>;

// Applies Change to Old; false (nothing to write) when the list stays as it was.
bool Changed(const TPictures& old, const TPictureChange& change, TPictures& wanted)
{
    wanted = old;
    change(wanted);
    return wanted != old;
}

// --- ID3v2 (MP3, WAV and AIFF): APIC frames.

const TFrameID kApicId = MakeFrameID("APIC");

// Getters read frame data as held: unsynchronised or compressed frames would read as garbage. A read for a
// write does the same, so that both see the same list.
std::vector<int> Id3Pictures(TID3v2Tag& tag, TPictures& pictures)
{
    tag.RemoveUnsynchronisationOnAllFrames();
    tag.DeCompressAllFrames();
    std::vector<int> frames;
    for (int i = 0; i < tag.FrameCount(); ++i) {
        if (tag.Frame(i).ID != kApicId)
            continue;
        TTagPicture p;
        if (tag.GetUnicodeCoverPictureStream(i, p.Data, p.MimeType, p.Description, p.Type)) {
            frames.push_back(i);
            pictures.push_back(std::move(p));
        }
    }
    return frames;
}

// Two APIC frames may not share a description: readers keep one of them. A picture written anew gets
// " (2)", " (3)"... when a picture kept as it is, or one before it, holds its description.
void MakeId3DescriptionsUnique(TPictures& wanted, const TPicturePlan& plan)
{
    for (size_t j = 0; j < wanted.size(); ++j) {
        if (plan.Same[j])
            continue;
        const QString base = wanted[j].Description;
        auto taken = [&](const QString& d) {
            for (size_t i = 0; i < wanted.size(); ++i)
                if (i != j && (i < j || plan.Same[i]) && wanted[i].Description == d)
                    return true;
            return false;
        };
        for (int n = 2; taken(wanted[j].Description); ++n)
            wanted[j].Description = QStringLiteral("%1 (%2)").arg(base).arg(n);
    }
}

// Our ID3v2 writer stores no tag without frames, so pictures that were the only frames take the whole tag
// at the start of the file with them; the audio after it is copied unchanged.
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

// The same for a WAV or AIFF file: the ID3 chunk goes, and the container's size with it. RF64 files that
// keep their size in "ds64" are left alone (false).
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

// Changes the pictures of a loaded tag and saves it into Edit; RemoveTag drops a tag left without frames.
// Wrote is false when nothing had to change.
bool EditId3Pictures(TID3v2Tag& tag, TFileEdit& edit, const TPictureChange& change,
                     const std::function<bool(TFileEdit&)>& removeTag, bool& wrote)
{
    wrote = false;
    // A tag we could not read would be overwritten by one holding only the pictures.
    if (!tag.Loaded && tag.FileName == edit.Path()) {
        SetLastWriteError(TagStatusText(tsUnsupportedVersion));
        return false;
    }
    TPictures old, wanted;
    const std::vector<int> frames = Id3Pictures(tag, old);
    if (!Changed(old, change, wanted))
        return true;
    wrote = true;
    for (TTagPicture& p : wanted)
        p.MimeType = MimeOrSniffed(p.MimeType, p.Data);
    const TPicturePlan plan = PlanPictures(old, wanted);
    MakeId3DescriptionsUnique(wanted, plan);
    const bool applied =
        ApplyPlan(plan, wanted,
                  {[&](int k, const TTagPicture& p) {
                       return tag.SetUnicodeCoverPictureFromStream(frames[size_t(k)], p.Description, p.Data, p.MimeType,
                                                                   p.Type);
                   },
                   [&](int k) { return tag.DeleteFrame(frames[size_t(k)]); },
                   [&](const TTagPicture& p) {
                       const int index = tag.AddFrame(kApicId);
                       return index >= 0 &&
                              tag.SetUnicodeCoverPictureFromStream(index, p.Description, p.Data, p.MimeType, p.Type);
                   }});
    if (!applied)
        return false;
    if (tag.Loaded && tag.FrameCount() == 0 && removeTag(edit))
        return true;
    SetFileErrorText(QString());
    const int status = tag.SaveInto(edit);
    if (status != tsDone)
        SetLastWriteError(FileErrorText().isEmpty() ? TagStatusText(status) : FileErrorText());
    return status == tsDone;
}

bool ReadMp3Pictures(const QString& fileName, TPictures& pictures)
{
    TMpegAudio& mpeg = SharedMpegAudio();
    if (!mpeg.ReadFromFile(fileName))
        return false;
    Id3Pictures(mpeg.ID3v2(), pictures);
    return true;
}

bool EditMp3Pictures(TFileEdit& edit, const TPictureChange& change, bool& wrote)
{
    TMpegAudio& mpeg = SharedMpegAudio();
    if (!mpeg.ReadFromDevice(edit.Content(), edit.Path()))
        return false;
    if (!mpeg.Frame().Found) {
        SetLastWriteError(QStringLiteral("no MPEG audio in the file"));
        return false;
    }
    return EditId3Pictures(mpeg.ID3v2(), edit, change, RemoveLeadingId3v2, wrote);
}

template <typename Reader>
bool ReadChunkPictures(Reader& reader, const QString& fileName, TPictures& pictures)
{
    reader.ReadFromFile(fileName);
    Id3Pictures(reader.ID3v2(), pictures);
    return true;
}

template <typename Reader>
bool EditChunkPictures(Reader& reader, TFileEdit& edit, const TPictureChange& change, bool& wrote)
{
    if (!reader.ReadFromDevice(edit.Content(), edit.Path()))
        return false;
    return EditId3Pictures(reader.ID3v2(), edit, change, RemoveId3Chunk, wrote);
}

// The caller commits, as for every format here.
template <class TCommentTag>
bool SaveCommentsInto(TCommentTag& tag, TFileEdit& edit)
{
    if (tag.SaveInto(edit) == tsDone)
        return true;
    SetLastWriteError(tag.LastError());
    return false;
}

// --- FLAC and Ogg FLAC: PICTURE blocks, then pictures some programs keep as "METADATA_BLOCK_PICTURE"
// comments (Ogg's way). A comment picture that changes becomes a block.

struct TFlacPlace {
    int Block = -1;     // index among the picture blocks
    int Comment = -1;   // else index among the comments
};

std::vector<TFlacPlace> FlacPictures(TFlacTag& tag, TPictures& pictures)
{
    std::vector<TFlacPlace> places;
    for (int i = 0; i < tag.CoverArtCount(); ++i) {
        QByteArray data;
        TFlacTagCoverArtInfo info;
        if (tag.GetCoverArt(i, data, info)) {
            places.push_back({i, -1});
            pictures.push_back(FromFlacInfo(info, data));
        }
    }
    for (int i = 0; i < tag.Count(); ++i) {
        if (tag.Tag(i)->Name.compare(kPictureComment, Qt::CaseInsensitive) != 0)
            continue;
        const auto decoded =
            QByteArray::fromBase64Encoding(tag.Tag(i)->Stream, QByteArray::AbortOnBase64DecodingErrors);
        QByteArray data;
        TFlacTagCoverArtInfo info;
        if (decoded && ParseFlacPicture(*decoded, info, &data)) {
            places.push_back({-1, i});
            pictures.push_back(FromFlacInfo(info, data));
        }
    }
    return places;
}

bool EditFlacPictures(TFileEdit& edit, const TPictureChange& change, bool& wrote)
{
    TFlacTag& tag = SharedFlacTag();
    const bool loaded = LoadCommentsForWrite(
        tag, edit, [](int status) { return status == tsDone || status == tsNoTag; },
        [](int) { return QStringLiteral("not a FLAC file, or its metadata is damaged"); });
    if (!loaded)
        return false;
    TPictures old, wanted;
    const std::vector<TFlacPlace> places = FlacPictures(tag, old);
    wrote = Changed(old, change, wanted);
    if (!wrote)
        return true;
    for (TTagPicture& p : wanted)
        p.MimeType = MimeOrSniffed(p.MimeType, p.Data);
    std::vector<int> comments;   // to remove once the blocks are done, last first
    auto add = [&](const TTagPicture& p) {
        return tag.SetCoverArt(tag.AddMetaDataCoverArt(nullptr, 0), p.Data, FlacInfo(p));
    };
    const bool applied = ApplyPlan(PlanPictures(old, wanted), wanted,
                                   {[&](int k, const TTagPicture& p) {
                                        const TFlacPlace& at = places[size_t(k)];
                                        if (at.Block >= 0)
                                            return tag.SetCoverArt(at.Block, p.Data, FlacInfo(p));
                                        comments.push_back(at.Comment);
                                        return add(p);
                                    },
                                    [&](int k) {
                                        const TFlacPlace& at = places[size_t(k)];
                                        if (at.Block >= 0)
                                            return tag.DeleteCoverArt(at.Block);
                                        comments.push_back(at.Comment);
                                        return true;
                                    },
                                    add});
    std::sort(comments.rbegin(), comments.rend());
    for (int index : comments)
        tag.DeleteFrame(index);
    return applied && SaveCommentsInto(tag, edit);
}

bool ReadFlacPictures(const QString& fileName, TPictures& pictures)
{
    TFlacTag& tag = SharedFlacTag();
    const int status = tag.LoadFromFile(fileName);
    if (status != tsDone && status != tsNoTag)
        return false;
    FlacPictures(tag, pictures);
    return true;
}

// --- Ogg Vorbis and Opus: "METADATA_BLOCK_PICTURE" comments.

std::vector<int> OpusPictures(const TOpusTag& tag, TPictures& pictures)
{
    std::vector<int> frames;
    for (int i = 0; i < tag.Count(); ++i) {
        QByteArray data;
        TFlacTagCoverArtInfo info;
        if (tag.GetPictureFromFrame(i, data, info)) {
            frames.push_back(i);
            pictures.push_back(FromFlacInfo(info, data));
        }
    }
    return frames;
}

bool ReadOggPictures(const QString& fileName, TPictures& pictures)
{
    TFileSource file(fileName);
    if (!file.OpenForReading())
        return false;
    if (SniffOggStream(file) == TOggStreamKind::Flac) {
        TFlacTag& tag = SharedFlacTag();
        const int status = tag.LoadFromDevice(file, fileName);
        if (status != tsDone && status != tsNoTag)
            return false;
        FlacPictures(tag, pictures);
        return true;
    }
    TOpusTag& tag = SharedOpusTag();
    if (tag.LoadFromDevice(file, fileName) != tsDone)
        return false;
    OpusPictures(tag, pictures);
    return true;
}

bool EditOggPictures(TFileEdit& edit, const TPictureChange& change, bool& wrote)
{
    if (SniffOggStream(edit.Content()) == TOggStreamKind::Flac)
        return EditFlacPictures(edit, change, wrote);
    TOpusTag& tag = SharedOpusTag();
    const bool loaded = LoadCommentsForWrite(
        tag, edit, [](int status) { return status == tsDone; },
        [](int) {
            return QStringLiteral("neither an Ogg Vorbis, Opus nor FLAC stream, or its comment header is damaged");
        });
    if (!loaded)
        return false;
    TPictures old, wanted;
    const std::vector<int> frames = OpusPictures(tag, old);
    wrote = Changed(old, change, wanted);
    if (!wrote)
        return true;
    for (TTagPicture& p : wanted)
        p.MimeType = MimeOrSniffed(p.MimeType, p.Data);
    auto set = [&](int index, const TTagPicture& p) {
        const TFlacTagCoverArtInfo info = FlacInfo(p);
        return tag.SetPictureFrame(index, p.Data, info.PictureType, info.MIMEType, info.Description, info.Width,
                                   info.Height, info.ColorDepth, info.NoOfColors);
    };
    const TPicturePlan plan = PlanPictures(old, wanted);
    return ApplyPlan(plan, wanted,
                     {[&](int k, const TTagPicture& p) { return set(frames[size_t(k)], p); },
                      [&](int k) { return tag.DeleteFrame(frames[size_t(k)]); },
                      [&](const TTagPicture& p) {
                          const TFlacTagCoverArtInfo info = FlacInfo(p);
                          return tag.AddPictureFrame(p.Data, info.PictureType, info.MIMEType, info.Description,
                                                     info.Width, info.Height, info.ColorDepth, info.NoOfColors);
                      }}) &&
           SaveCommentsInto(tag, edit);
}

// --- MP4: the data items of "covr". They carry no type nor description: all read as front covers, and a
// write puts the wanted front cover first, since players show the first.

const QByteArray kCovr = QByteArrayLiteral("covr");

uint32_t Mp4DataType(const QByteArray& mime)
{
    if (mime == "image/png")
        return mdtPng;
    if (mime == "image/bmp")
        return 27;
    if (mime == "image/gif")
        return 12;
    return mdtJpeg;
}

TTagPicture Mp4Picture(const TMP4AtomData& data)
{
    QByteArray mime = data.DataType == mdtPng    ? QByteArrayLiteral("image/png")
                      : data.DataType == mdtJpeg ? QByteArrayLiteral("image/jpeg")
                                                 : PictureMimeType(data.Data);
    if (mime.isEmpty())
        mime = QByteArrayLiteral("image/jpeg");
    return {ptFrontCover, mime, QString(), data.Data};
}

void Mp4Pictures(const TMP4Tag& tag, TPictures& pictures, std::vector<TMP4AtomData*>* items = nullptr)
{
    for (const auto& atom : tag.Atoms) {
        if (atom->ID != kCovr)
            continue;
        for (int i = 0; i < atom->Count(); ++i) {
            TMP4AtomData* data = atom->Data(i);
            if (!data || data->Data.isEmpty())
                continue;
            pictures.push_back(Mp4Picture(*data));
            if (items)
                items->push_back(data);
        }
    }
}

bool ReadMp4Pictures(const QString& fileName, TPictures& pictures)
{
    TMP4Tag& tag = SharedMP4Tag();
    const int status = tag.LoadFromFile(fileName);
    if (status != tsDone && status != tsNoTag)
        return false;
    Mp4Pictures(tag, pictures);
    return true;
}

// What MP4 can keep of Wanted: the bytes and their kind, the front cover first.
TPictures Mp4Kept(TPictures wanted)
{
    const int front = FrontCoverIndex(wanted);
    if (front > 0)
        std::rotate(wanted.begin(), wanted.begin() + front, wanted.begin() + front + 1);
    for (TTagPicture& p : wanted) {
        TMP4AtomData data;
        data.Data = p.Data;
        data.DataType = Mp4DataType(MimeOrSniffed(p.MimeType, p.Data));
        p = Mp4Picture(data);
    }
    return wanted;
}

bool WriteMp4Pictures(const QString& fileName, const TPictureChange& change)
{
    QString why;
    bool failed = false;
    const bool ok = EditMP4Tag(
        fileName,
        [&](TMP4Tag& tag) {
            TPictures old, wanted;
            std::vector<TMP4AtomData*> items;
            Mp4Pictures(tag, old, &items);
            if (!Changed(old, change, wanted))
                return;
            wanted = Mp4Kept(wanted);
            const TPicturePlan plan = PlanPictures(old, wanted);
            if (!plan.Changes())
                return;
            // The data items of "covr" are rebuilt in the wanted order; one kept keeps its locale bytes.
            TMP4Atom* covr = nullptr;
            for (const auto& atom : tag.Atoms)
                if (atom->ID == kCovr) {
                    covr = atom.get();
                    break;
                }
            std::vector<TMP4AtomData> rebuilt;
            for (size_t j = 0; j < wanted.size(); ++j) {
                TMP4AtomData data;
                if (plan.Same[j])
                    data.Assign(*items[size_t(plan.Slot[j])]);
                data.Data = wanted[j].Data;
                data.DataType = Mp4DataType(wanted[j].MimeType);
                rebuilt.push_back(std::move(data));
            }
            std::vector<TMP4Atom*> covers;
            for (const auto& atom : tag.Atoms)
                if (atom->ID == kCovr && atom.get() != covr)
                    covers.push_back(atom.get());
            for (TMP4Atom* atom : covers)
                atom->Delete();
            if (rebuilt.empty()) {
                if (covr)
                    covr->Delete();
                return;
            }
            if (!covr)
                covr = tag.AddAtom(kCovr);
            if (!covr) {
                failed = true;
                return;
            }
            while (covr->Count() > 0)
                covr->DeleteData(0);
            for (const TMP4AtomData& data : rebuilt) {
                TMP4AtomData* added = covr->AddData();
                added->Data = data.Data;
                added->DataType = data.DataType;
                added->Reserved = data.Reserved;
            }
        },
        &why);
    if (!ok || failed)
        SetLastWriteError(why.isEmpty() ? QStringLiteral("the pictures could not be stored") : why);
    return ok && !failed;
}

// --- Monkey's Audio: APEv2 items "Cover Art (<type>)", one picture each, the description before a zero byte.

const char* const kApeTypeNames[] = {
    "Other",
    "Png Icon",
    "Icon",
    "Front",
    "Back",
    "Leaflet",
    "Media",
    "Lead Artist",
    "Artist",
    "Conductor",
    "Band",
    "Composer",
    "Lyricist",
    "Recording Location",
    "During Recording",
    "During Performance",
    "Movie Screen Capture",
    "Colored Fish",
    "Illustration",
    "Band Logo",
    "Publisher Logo",
};

QString ApeKey(int type)
{
    const int t = type >= 0 && type <= ptLastType ? type : ptOther;
    return QStringLiteral("Cover Art (%1)").arg(QLatin1String(kApeTypeNames[t]));
}

// -1 for an item that is not a picture item.
int ApeType(const QString& key)
{
    const QString prefix = QStringLiteral("Cover Art (");
    if (!key.startsWith(prefix, Qt::CaseInsensitive) || !key.endsWith(QLatin1Char(')')))
        return -1;
    const QString name = key.mid(prefix.size(), key.size() - prefix.size() - 1);
    for (int t = 0; t <= ptLastType; ++t)
        if (name.compare(QLatin1String(kApeTypeNames[t]), Qt::CaseInsensitive) == 0)
            return t;
    return ptOther;
}

std::vector<int> ApePictures(const TAPEv2Tag& tag, TPictures& pictures)
{
    std::vector<int> items;
    for (int i = 0; i < tag.FrameCount(); ++i) {
        const int type = ApeType(tag.Frames[size_t(i)]->Name);
        TTagPicture p;
        TAPEv2PictureFormat format = pfUnknown;
        if (type < 0 || !tag.GetPictureFromFrame(i, p.Data, format, p.Description))
            continue;
        p.Type = type;
        p.MimeType = MimeOrSniffed(PictureMimeType(p.Data), p.Data);
        items.push_back(i);
        pictures.push_back(std::move(p));
    }
    return items;
}

bool ReadApePictures(const QString& fileName, TPictures& pictures)
{
    TMonkey& monkey = SharedMonkey();
    monkey.LoadFromFile(fileName);
    TAPEv2Tag& tag = monkey.APEtag();
    const int status = tag.LoadFromFile(fileName);
    if (status != tsDone && status != tsNoTag)
        return false;
    ApePictures(tag, pictures);
    return true;
}

bool EditApePictures(TFileEdit& edit, const TPictureChange& change, bool& wrote)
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
    TPictures old, wanted;
    const std::vector<int> items = ApePictures(tag, old);
    wrote = Changed(old, change, wanted);
    if (!wrote)
        return true;
    for (TTagPicture& p : wanted)
        p.MimeType = MimeOrSniffed(PictureMimeType(p.Data), p.Data);
    // Items whose key changes go and come back under the new key, so that no two items share a key.
    const TPicturePlan plan = PlanPictures(old, wanted);
    // One item a type: a picture written beside another of its type would replace it, so it is refused.
    for (size_t i = 0; i < wanted.size(); ++i)
        for (size_t j = 0; j < wanted.size() && !plan.Same[i]; ++j)
            if (j != i && ApeType(ApeKey(wanted[j].Type)) == ApeType(ApeKey(wanted[i].Type))) {
                SetLastWriteError(QStringLiteral("an APE tag holds one picture of each type"));
                return false;
            }
    std::vector<int> gone;
    TPictures added;
    for (size_t j = 0; j < wanted.size(); ++j)
        if (plan.Slot[j] >= 0 && !plan.Same[j]) {
            const int index = items[size_t(plan.Slot[j])];
            if (tag.Frames[size_t(index)]->Name.compare(ApeKey(wanted[j].Type), Qt::CaseInsensitive) == 0) {
                if (!tag.SetPictureFrame(index, wanted[j].Data, wanted[j].Description))
                    return false;
            } else {
                gone.push_back(index);
                added.push_back(wanted[j]);
            }
        } else if (plan.Slot[j] < 0) {
            added.push_back(wanted[j]);
        }
    for (int k : plan.Removed)
        gone.push_back(items[size_t(k)]);
    std::sort(gone.rbegin(), gone.rend());
    for (int index : gone)
        tag.DeleteFrame(index);
    for (const TTagPicture& p : added)
        if (!tag.AddPictureFrame(ApeKey(p.Type), p.Data, p.Description))
            return false;
    SetFileErrorText(QString());
    const int status = tag.SaveInto(edit);
    // The last item gone from a file without a tag: nothing had to be written.
    if (status == tsDone || status == tsNothingToWrite) {
        wrote = status == tsDone;
        return true;
    }
    SetLastWriteError(FileErrorText().isEmpty() ? TagStatusText(status) : FileErrorText());
    return false;
}

// --- WMA: "WM/Picture" attributes.

const QString kWmaPicture = QStringLiteral("WM/Picture");

std::vector<int> WmaPictures(const TAsfHeader& header, TPictures& pictures)
{
    std::vector<int> attributes;
    for (int i : header.Indices(kWmaPicture)) {
        TWMAPicture p;
        if (ParsePictureValue(header.Attributes()[size_t(i)].Value, p)) {
            attributes.push_back(i);
            pictures.push_back({p.Type, p.MIME.toLatin1(), p.Description, p.Data});
        }
    }
    return attributes;
}

bool ReadWmaPictures(const QString& fileName, TPictures& pictures)
{
    TWMAEditor editor;
    if (!editor.OpenForReading(fileName))
        return false;
    WmaPictures(editor.Header(), pictures);
    return true;
}

bool EditWmaPictures(TFileEdit& edit, const TPictureChange& change, bool& wrote)
{
    SetWMALastError(QString());
    const auto fail = [&](const QString& why) {
        SetLastWriteError(why.isEmpty() ? QStringLiteral("the file could not be saved as WMA") : why);
        return false;
    };
    // Opening for WMA checks the file holds ASF and locks it; pictures alone would not make a song of a foreign file.
    QString why;
    TWMAFile2 check;
    if (!check.ReadFromDevice(edit.Content(), edit.Path(), &why))
        return fail(why);
    TWMAEditor editor;
    if (!editor.Open(edit))
        return fail(WMALastError());
    TAsfHeader& header = editor.Header();
    TPictures old, wanted;
    const std::vector<int> attributes = WmaPictures(header, old);
    wrote = Changed(old, change, wanted);
    if (!wrote)
        return true;
    for (TTagPicture& p : wanted)
        p.MimeType = MimeOrSniffed(p.MimeType, p.Data);
    uint32_t result = arOk;
    auto value = [](const TTagPicture& p) {
        TWMAPicture w;
        w.Type = uint8_t(qBound(0, p.Type, 255));
        w.MIME = QString::fromLatin1(p.MimeType);
        w.Description = p.Description;
        w.Data = p.Data;
        return BuildPictureValue(w);
    };
    ApplyPlan(PlanPictures(old, wanted), wanted,
              {[&](int k, const TTagPicture& p) {
                   result = header.Modify(attributes[size_t(k)], adtBytes, value(p));
                   return result == arOk;
               },
               [&](int k) {
                   result = header.Delete(attributes[size_t(k)]);
                   return result == arOk;
               },
               [&](const TTagPicture& p) {
                   result = header.Add(kWmaPicture, 0, adtBytes, value(p));
                   return result == arOk;
               }});
    if (result != arOk) {
        ShowWMAError(result);
        return fail(WMALastError());
    }
    return editor.Flush() || fail(WMALastError());
}

// A format's pictures: read by name; changed either within an edit opened here (EditInto) or by a writer that
// opens its own (EditByName).
struct TPictureFormat {
    QStringList Extensions;
    std::function<bool(const QString&, TPictures&)> Read;
    std::function<bool(TFileEdit&, const TPictureChange&, bool&)> EditInto;
    std::function<bool(const QString&, const TPictureChange&)> EditByName;
};

const std::vector<TPictureFormat>& PictureFormats()
{
    static const std::vector<TPictureFormat> formats = {
        {{QStringLiteral(".mp3")}, ReadMp3Pictures, EditMp3Pictures, {}},
        {{QStringLiteral(".wav")},
         [](const QString& f, TPictures& p) { return ReadChunkPictures(SharedWAVfile(), f, p); },
         [](TFileEdit& e, const TPictureChange& c, bool& w) { return EditChunkPictures(SharedWAVfile(), e, c, w); },
         {}},
        {{QStringLiteral(".aif"), QStringLiteral(".aiff"), QStringLiteral(".aifc")},
         [](const QString& f, TPictures& p) { return ReadChunkPictures(SharedAIFFfile(), f, p); },
         [](TFileEdit& e, const TPictureChange& c, bool& w) { return EditChunkPictures(SharedAIFFfile(), e, c, w); },
         {}},
        {{QStringLiteral(".flac")}, ReadFlacPictures, EditFlacPictures, {}},
        {{QStringLiteral(".ogg"), QStringLiteral(".oga"), QStringLiteral(".opus")},
         ReadOggPictures,
         EditOggPictures,
         {}},
        {{QStringLiteral(".mp4"), QStringLiteral(".m4a"), QStringLiteral(".m4b")},
         ReadMp4Pictures,
         {},
         WriteMp4Pictures},
        {{QStringLiteral(".ape")}, ReadApePictures, EditApePictures, {}},
        {{QStringLiteral(".wma")}, ReadWmaPictures, EditWmaPictures, {}},
    };
    return formats;
}

const TPictureFormat* FindPictureFormat(const QString& fileName)
{
    const QString name = fileName.toLower();
    for (const TPictureFormat& format : PictureFormats())
        for (const QString& extension : format.Extensions)
            if (name.endsWith(extension))
                return &format;
    return nullptr;
}

}   // namespace

QString PictureTypeCaption(int type)
{
    static const char* const kCaptions[] = {
        "Другое",
        "Значок файла (PNG 32×32)",
        "Другой значок файла",
        "Обложка (лицевая сторона)",
        "Обложка (оборотная сторона)",
        "Буклет",
        "Носитель (диск)",
        "Солист",
        "Исполнитель",
        "Дирижёр",
        "Группа или оркестр",
        "Композитор",
        "Автор текста",
        "Место записи",
        "Во время записи",
        "Во время исполнения",
        "Кадр из видео",
        "Яркая цветная рыба",
        "Иллюстрация",
        "Логотип исполнителя",
        "Логотип издателя",
    };
    return QString::fromUtf8(kCaptions[type >= 0 && type <= ptLastType ? type : ptOther]);
}

QStringList PictureTypeCaptions()
{
    QStringList captions;
    for (int t = 0; t <= ptLastType; ++t)
        captions << PictureTypeCaption(t);
    return captions;
}

QByteArray PictureMimeType(const QByteArray& data)
{
    if (data.startsWith("\xFF\xD8\xFF"))
        return QByteArrayLiteral("image/jpeg");
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return QByteArrayLiteral("image/png");
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return QByteArrayLiteral("image/gif");
    if (data.startsWith("BM"))
        return QByteArrayLiteral("image/bmp");
    return {};
}

bool HoldsPictures(const QString& fileName) { return FindPictureFormat(fileName) != nullptr; }

bool ReadPictures(const QString& fileName, TPictures& pictures)
{
    pictures.clear();
    const TPictureFormat* format = FindPictureFormat(fileName);
    if (!format || !format->Read(fileName, pictures)) {
        pictures.clear();
        return false;
    }
    return true;
}

bool EditPictures(const QString& fileName, const std::function<void(TPictures&)>& change)
{
    SetLastWriteError(QString());
    const TPictureFormat* format = FindPictureFormat(fileName);
    if (!format) {
        SetLastWriteError(QStringLiteral("this kind of file holds no pictures"));
        return false;
    }
    if (format->EditByName)
        return format->EditByName(fileName, change);
    return RetryWhenChangedMeanwhile([&] {
        TFileEdit edit(fileName);
        bool wrote = false;
        if (!OpenSongEdit(edit) || !format->EditInto(edit, change, wrote))
            return false;
        // Nothing changed: the file is left as it is.
        return !wrote || CommitSongEdit(edit);
    });
}

bool WritePictures(const QString& fileName, const TPictures& pictures)
{
    return EditPictures(fileName, [&](TPictures& list) { list = pictures; });
}

int FrontCoverIndex(const TPictures& pictures)
{
    for (size_t i = 0; i < pictures.size(); ++i)
        if (pictures[i].Type == ptFrontCover)
            return int(i);
    return pictures.empty() ? -1 : 0;
}
