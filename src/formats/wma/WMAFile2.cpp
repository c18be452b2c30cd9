// TWMAFile2: reading through the header walk, writing through the attribute editor.
#include "formats/wma/WMAFile2.h"

#include "platform/FileEdit.h"

#include <QFileInfo>

namespace {

const QString kSyncLyricsName = QStringLiteral("WM/Lyrics_Synchronised");
const QString kPictureName = QStringLiteral("WM/Picture");

bool ParseSyncLyrics(const TAsfAttribute& attribute, TWMASyncLyrics& lyrics)
{
    return IsValidSyncLyrics(attribute, &lyrics);
}

bool ParsePicture(const TAsfAttribute& attribute, TWMAPicture& picture)
{
    return ParsePictureValue(attribute.Value, picture);
}

// The attribute index of the first entry named Name that Parse reads and Match accepts, or -1; Found, when
// given, receives that entry.
template <class TEntry, class TMatch>
int FindEntry(const TAsfHeader& header, const QString& name, bool (*parse)(const TAsfAttribute&, TEntry&), TMatch match,
              TEntry* found = nullptr)
{
    for (int i : header.Indices(name)) {
        TEntry e;
        if (parse(header.Attributes()[size_t(i)], e) && match(e)) {
            if (found)
                *found = e;
            return i;
        }
    }
    return -1;
}

// The messages of a read by index: there is no entry of that name, or fewer than the index asks for.
struct TIndexMessages {
    int None;
    int OutOfRange;
};

// The Index-th entry named Name, counting those that do not read too.
template <class TEntry>
bool EntryByIndex(const TAsfHeader& header, const QString& name, uint16_t index, TIndexMessages messages,
                  bool (*parse)(const TAsfAttribute&, TEntry&), TEntry& entry)
{
    const std::vector<int> indices = header.Indices(name);
    if (indices.empty()) {
        ShowWMAMessage(messages.None);
        return false;
    }
    if (index >= indices.size()) {
        ShowWMAMessage(messages.OutOfRange, QString::number(index));
        return false;
    }
    return parse(header.Attributes()[size_t(indices[index])], entry);
}

}   // namespace

void TWMAFile2::Reset() { *this = TWMAFile2(); }

bool TWMAFile2::ReadFromFile(const QString& fileName)
{
    Reset();
    TWMAProperty p;
    if (!ReadWMAProperty(fileName, p))
        return false;
    Take(fileName, p);
    return true;
}

bool TWMAFile2::ReadFromDevice(QIODevice& device, const QString& fileName, QString* error)
{
    Reset();
    TWMAProperty p;
    if (!ReadWMAPropertyFromDevice(device, p, error))
        return false;
    Take(fileName, p);
    return true;
}

void TWMAFile2::Take(const QString& fileName, const TWMAProperty& p)
{
    FFileName = fileName;
    FIsValid = p.Valid;
    FFileSize = p.Filesize;
    FHeaderSize = p.HeaderSize;
    FChannels = p.Channels;
    FSampleRate = p.SampleRate;
    FBitRate = p.Bitrate;
    FBitsPerSample = p.BitsPerSample;
    FDuration = p.Duration;
    FVBR = p.VBR;
    FVersion = p.Version;
    Title = p.Tag.Title;
    Artist = p.Tag.Author;
    Album = p.Tag.Album;
    Track = p.Tag.Track;
    Year = p.Tag.Year;
    Genre = p.Tag.Genre;
    CopyRight = p.Tag.CopyRight;
    Comment = p.Tag.Comments;
    Composer = p.Tag.Composer;
    Encoder = p.Tag.Encoder;
    Url = p.Tag.Url;
    Lyrics = p.Tag.Lyrics;
    Others = p.Tag.Others;
    FNumSyncLyrics = p.Tag.NumSyncLyrics;
    FNumPictures = p.Tag.NumPictures;
}

TTagsData TWMAFile2::Tags() const
{
    TTagsData t;
    t.Title = Title;
    t.Author = Artist;
    t.Album = Album;
    t.Track = Track;
    t.Year = Year;
    t.Genre = Genre;
    t.CopyRight = CopyRight;
    t.Comments = Comment;
    t.Composer = Composer;
    t.Encoder = Encoder;
    t.Url = Url;
    t.Lyrics = Lyrics;
    return t;
}

bool TWMAFile2::SaveTag(const QString& fileName) { return WriteWMATags(fileName, Tags()); }

bool TWMAFile2::SaveTag() { return !FFileName.isEmpty() && SaveTag(FFileName); }

bool TWMAFile2::SaveTagInto(TFileEdit& edit) { return WriteWMATagsInto(edit, Tags()); }

bool TWMAFile2::SaveTagInto(TFileEdit& edit, const std::function<uint32_t(TAsfHeader&)>& more)
{
    return WriteWMATagsInto(edit, Tags(), more);
}

bool TWMAFile2::OpenEditor(TWMAEditor& editor) { return !FFileName.isEmpty() && editor.Open(FFileName); }

bool TWMAFile2::OpenEditorForReading(TWMAEditor& editor)
{
    return !FFileName.isEmpty() && editor.OpenForReading(FFileName);
}

void TWMAFile2::Recount(const TAsfHeader& header)
{
    FNumSyncLyrics = FNumPictures = 0;
    for (const TAsfAttribute& a : header.Attributes()) {
        if (a.Type != adtBytes)
            continue;
        const QString name = a.Name.toUpper();
        FNumSyncLyrics += name == QLatin1String("WM/LYRICS_SYNCHRONISED");
        FNumPictures += name == QLatin1String("WM/PICTURE");
    }
}

bool TWMAFile2::GetSyncLyrics(QString& descriptor, QString& syncLyrics)
{
    TWMAEditor editor;
    TWMASyncLyrics l;
    if (!OpenEditorForReading(editor) ||
        FindEntry(
            editor.Header(), kSyncLyricsName, ParseSyncLyrics,
            [&](const TWMASyncLyrics& e) { return descriptor == QLatin1String("*") || e.Descriptor == descriptor; },
            &l) < 0)
        return false;
    descriptor = l.Descriptor;
    syncLyrics = SyncLyricsToText(l.Data);
    return true;
}

bool TWMAFile2::GetSyncLyricsByIndex(uint16_t lyricsIndex, QString& descriptor, QString& syncLyrics)
{
    TWMAEditor editor;
    TWMASyncLyrics l;
    if (!OpenEditorForReading(editor) ||
        !EntryByIndex(editor.Header(), kSyncLyricsName, lyricsIndex, {16, 18}, ParseSyncLyrics, l))
        return false;
    descriptor = l.Descriptor;
    syncLyrics = SyncLyricsToText(l.Data);
    return true;
}

bool TWMAFile2::SetSyncLyrics(const QString& descriptor, const QString& value)
{
    TWMAEditor editor;
    if (!OpenEditor(editor))
        return false;
    const int found = FindEntry(editor.Header(), kSyncLyricsName, ParseSyncLyrics,
                                [&](const TWMASyncLyrics& e) { return e.Descriptor == descriptor; });
    QByteArray stored;
    if (!value.trimmed().isEmpty()) {
        TWMASyncLyrics l;
        l.Descriptor = descriptor;
        l.Data = TextToSyncLyrics(value);
        if (l.Data.size() < 20) {
            ShowWMAMessage(20);
            return false;
        }
        stored = BuildSyncLyricsValue(l);
    }
    return StoreEntry(editor, kSyncLyricsName, found, stored);
}

bool TWMAFile2::GetPicture(uint32_t picType, const QString& mime, QString& description, QByteArray& pictureData)
{
    TWMAEditor editor;
    TWMAPicture p;
    if (!OpenEditorForReading(editor) || FindEntry(
                                             editor.Header(), kPictureName, ParsePicture,
                                             [&](const TWMAPicture& e) {
                                                 return e.Type == picType && e.MIME == mime &&
                                                        (description == QLatin1String("*") ||
                                                         e.Description == description);
                                             },
                                             &p) < 0)
        return false;
    description = p.Description;
    pictureData = p.Data;
    return true;
}

bool TWMAFile2::GetPictureByIndex(uint16_t picIndex, uint32_t& picType, QString& mime, QString& description,
                                  QByteArray& pictureData)
{
    TWMAEditor editor;
    TWMAPicture p;
    if (!OpenEditorForReading(editor) ||
        !EntryByIndex(editor.Header(), kPictureName, picIndex, {17, 19}, ParsePicture, p))
        return false;
    picType = p.Type;
    mime = p.MIME;
    description = p.Description;
    pictureData = p.Data;
    return true;
}

bool TWMAFile2::SetPicture(uint32_t picType, const QString& mime, const QString& description, const QByteArray& picData)
{
    if (FFileName.isEmpty())
        return false;
    if (!QFileInfo::exists(FFileName)) {
        ShowWMAMessage(15);
        return false;
    }
    if (picType > 20) {
        ShowWMAMessage(21, QString::number(picType));
        return false;
    }
    const QString trimmedMime = mime.trimmed();
    if (trimmedMime.isEmpty()) {
        ShowWMAMessage(22);
        return false;
    }
    if (trimmedMime.size() <= 7 || !trimmedMime.startsWith(QLatin1String("image/"))) {
        ShowWMAMessage(24, trimmedMime);
        return false;
    }
    TWMAEditor editor;
    if (!OpenEditor(editor))
        return false;
    const int found = FindEntry(editor.Header(), kPictureName, ParsePicture, [&](const TWMAPicture& e) {
        return e.Type == picType && e.MIME == trimmedMime && e.Description == description;
    });
    QByteArray stored;
    if (!picData.isEmpty()) {
        TWMAPicture p;
        p.Type = uint8_t(picType);
        p.MIME = trimmedMime;
        p.Description = description;
        p.Data = picData;
        stored = BuildPictureValue(p);
    }
    return StoreEntry(editor, kPictureName, found, stored);
}

bool TWMAFile2::StoreEntry(TWMAEditor& editor, const QString& name, int found, const QByteArray& value)
{
    TAsfHeader& header = editor.Header();
    uint32_t result = arOk;
    if (!value.isEmpty())
        result = found >= 0 ? header.Modify(found, adtBytes, value) : header.Add(name, 0, adtBytes, value);
    else if (found >= 0)
        result = header.Delete(found);
    if (!FlushHeader(editor, result))
        return false;
    Recount(header);
    return true;
}

bool TWMAFile2::FlushHeader(TWMAEditor& editor, uint32_t result)
{
    if (result != arOk) {
        ShowWMAError(result);
        return false;
    }
    return editor.Flush();
}

bool TWMAFile2::SetFrontCover(const QString& fileName, const QByteArray& jpeg)
{
    const QString mime = QStringLiteral("image/jpeg");
    TFileEdit edit(fileName);
    if (!OpenWMAEdit(edit))
        return false;
    // The remembered state is the file's as the edit reads it, under the lock.
    QString why;
    if (!ReadFromDevice(edit.Content(), fileName, &why)) {
        RaiseWMAOpenFailure(fileName, why);
        return false;
    }
    TWMAEditor editor;
    if (!editor.Open(edit))
        return false;
    TAsfHeader& header = editor.Header();
    std::vector<int> fronts;
    TWMAPicture first;
    for (int i : header.Indices(kPictureName)) {
        TWMAPicture p;
        if (ParsePictureValue(header.Attributes()[size_t(i)].Value, p) && p.Type == 3 && p.MIME == mime) {
            if (fronts.empty())
                first = p;
            fronts.push_back(i);
        }
    }
    uint32_t result = arOk;
    if (jpeg.isEmpty()) {
        for (auto it = fronts.rbegin(); it != fronts.rend() && result == arOk; ++it)
            result = header.Delete(*it);
    } else {
        TWMAPicture p;
        p.Type = 3;
        p.MIME = mime;
        p.Description = fronts.empty() ? QString() : first.Description;
        p.Data = jpeg;
        result = fronts.empty() ? header.Add(kPictureName, 0, adtBytes, BuildPictureValue(p))
                                : header.Modify(fronts.front(), adtBytes, BuildPictureValue(p));
    }
    if (!FlushHeader(editor, result))
        return false;
    if (!edit.Commit()) {
        ShowWMAError(arFail);
        SetWMALastError(edit.ErrorString());
        return false;
    }
    Recount(header);
    return true;
}
