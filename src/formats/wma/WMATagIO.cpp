// The ASF header walk for properties and tags, the attribute editor, and the messages of WMA tagging.
#include "formats/wma/WMATagIO.h"

#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/FileReader.h"
#include "platform/AtomicFile.h"
#include "platform/FileEdit.h"

#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <mutex>

const char* const WMAMessages[25] = {
    "The method succeeded",
    "The pValue array is too small to contain the attribute value",
    "No file has been opened",
    "There is no attribute at wIndex",
    "An illegal parameter combination, data type, or attribute name was used",
    "The method is not implemented on a reader object",
    "There is not enough available memory",
    "A pointer is not valid",
    "The method failed for an unspecified reason",
    "The attribute cannot be changed",
    "Error writing to a file (Read-only file).",
    "wStreamNum is not a valid stream number",
    "The size specified by dwLength is too small",
    "Failed to open the specified file",
    "Failed to process requested method by unknown reason",
    "The specified file does not exist.",
    "No sync lyrics data present in the file.",
    "No picture data present in the file.",
    "Invalid sync lyrics index",
    "Invalid picture index",
    "Supplied data is not valid for synchronised lyrics.",
    "Invalid picture type number",
    "MIME is not specified.",
    "Could not Load Library",
    "Invalid MIME",
};

namespace {

std::mutex gMessageMutex;
TWMAMessageHandler gHandler;
thread_local QString gLastError;   // of the thread that wrote

void Raise(TWMAMessageKind kind, const QString& text)
{
    TWMAMessageHandler handler;
    {
        std::lock_guard<std::mutex> lock(gMessageMutex);
        gLastError = text;
        handler = gHandler;
    }
    const QString caption = kind == TWMAMessageKind::Error ? QStringLiteral("Error") : QStringLiteral("Confirm");
    if (handler)
        handler(kind, caption, text);
    else
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(caption), qUtf8Printable(text));
}

}   // namespace

void SetWMAMessageHandler(TWMAMessageHandler handler)
{
    std::lock_guard<std::mutex> lock(gMessageMutex);
    gHandler = std::move(handler);
}

void ShowWMAMessage(int index, const QString& extra)
{
    QString text = QString::fromLatin1(WMAMessages[index]);
    if (!extra.isNull())
        text += QStringLiteral(" (") + extra + QStringLiteral(").");
    Raise(TWMAMessageKind::Information, text);
}

QString WMAErrorText(uint32_t resultCode)
{
    int index = 14;
    switch (resultCode) {
    case 0x80004001u: index = 5; break;
    case 0x80004003u: index = 7; break;
    case 0x8000FFFFu: index = 8; break;
    case 0x8007000Eu: index = 6; break;
    case 0x80070057u: index = 4; break;
    case 0xC00D0018u: index = 10; break;
    case 0xC00D001Du: index = 13; break;
    case 0xC00D002Bu: index = 11; break;
    case 0xC00D07D1u: index = 1; break;
    case 0xC00D07F0u: index = 3; break;
    case 0xC00D07F5u: index = 2; break;
    case 0xC00D0BD4u: index = 12; break;
    case 0xC00D0BD6u: index = 9; break;
    default: break;
    }
    return QString::fromLatin1(WMAMessages[index]) +
           QStringLiteral("($%1).").arg(QString::number(resultCode, 16).toUpper());
}

void ShowWMAError(uint32_t resultCode) { Raise(TWMAMessageKind::Error, WMAErrorText(resultCode)); }

QString WMALastError()
{
    std::lock_guard<std::mutex> lock(gMessageMutex);
    return gLastError;
}

void SetWMALastError(const QString& text)
{
    std::lock_guard<std::mutex> lock(gMessageMutex);
    gLastError = text;
}

// ---- Reading ----

namespace {

// Bounds-checked reading of the header in memory; any overrun marks the whole walk as failed.
class TCursor {
public:
    TCursor(const QByteArray& data, qsizetype pos) : FData(data), FPos(pos) {}
    bool Ok() const { return FOk; }
    qsizetype Pos() const { return FPos; }
    void Seek(qsizetype pos) { FPos = pos; }
    const char* Take(qsizetype n)
    {
        if (!FOk || n < 0 || FPos < 0 || FData.size() - FPos < n) {
            FOk = false;
            return nullptr;
        }
        const char* p = FData.constData() + FPos;
        FPos += n;
        return p;
    }
    void Skip(qsizetype n) { Take(n); }
    uint16_t U16()
    {
        const char* p = Take(2);
        return p ? Bytes::LE16(p) : 0;
    }
    uint32_t U32()
    {
        const char* p = Take(4);
        return p ? Bytes::LE32(p) : 0;
    }
    uint64_t U64()
    {
        const char* p = Take(8);
        return p ? Bytes::LE64(p) : 0;
    }
    QByteArray Guid()
    {
        const char* p = Take(16);
        return p ? QByteArray(p, 16) : QByteArray();
    }
    QString Text(qsizetype bytes)
    {
        const char* p = Take(bytes);
        return p ? AsfString(p, bytes) : QString();
    }

private:
    const QByteArray& FData;
    qsizetype FPos;
    bool FOk = true;
};

void CountBinary(const QString& upperName, TTagsData& tag)
{
    if (upperName == QLatin1String("WM/LYRICS_SYNCHRONISED"))
        ++tag.NumSyncLyrics;
    else if (upperName == QLatin1String("WM/PICTURE"))
        ++tag.NumPictures;
}

void TakeText(const QString& name, const QString& text, TTagsData& tag)
{
    if (name == QLatin1String("WM/ALBUMTITLE"))
        tag.Album = text;
    else if (name == QLatin1String("WM/TRACKNUMBER"))
        tag.Track = text;
    else if (name == QLatin1String("WM/YEAR"))
        tag.Year = text;
    else if (name == QLatin1String("WM/GENRE"))
        tag.Genre = text;
    else if (name == QLatin1String("WM/COMPOSER"))
        tag.Composer = text;
    else if (name == QLatin1String("WM/ENCODEDBY"))
        tag.Encoder = text;
    else if (name == QLatin1String("WM/AUTHORURL"))
        tag.Url = text;
    else if (name == QLatin1String("WM/LYRICS"))
        tag.Lyrics = text;
}

bool ReadExtendedContent(TCursor& c, TTagsData& tag, TWMAProperty& property)
{
    const uint16_t count = c.U16();
    for (uint16_t i = 0; i < count && c.Ok(); ++i) {
        const uint16_t nameLength = c.U16();
        const QString name = c.Text(nameLength).trimmed().toUpper();
        const uint16_t type = c.U16();
        const uint16_t length = c.U16();
        const char* value = c.Take(length);
        if (!value)
            break;
        if (type == adtString) {
            const QString text = AsfString(value, length).trimmed();
            if (name == QLatin1String("WMFSDKVERSION"))
                property.Version = text;
            else
                TakeText(name, text, tag);
        } else if (type == adtBytes) {
            CountBinary(name, tag);
        } else if (type == adtBool) {
            if (name == QLatin1String("ISVBR"))
                property.VBR = QByteArray(value, length).count('\0') != length;
        } else if (type == adtDword) {
            if (name == QLatin1String("WM/TRACKNUMBER") && length >= 4)
                tag.Track = QString::number(Bytes::LE32(value));
        }
    }
    return c.Ok();
}

// Counts lyrics and pictures; texts too long for the Extended Content Description go to Library.
bool ReadMetadataCounts(TCursor& c, TTagsData& tag, TTagsData& library)
{
    const uint16_t count = c.U16();
    for (uint16_t i = 0; i < count && c.Ok(); ++i) {
        c.Skip(2);   // language index
        const uint16_t stream = c.U16();
        const uint16_t nameLength = c.U16();
        const uint16_t type = c.U16();
        const uint32_t length = c.U32();
        const QString name = c.Text(nameLength).toUpper();
        const char* value = c.Take(qsizetype(length));
        if (!value)
            break;
        if (type == adtBytes)
            CountBinary(name, tag);
        else if (type == adtString && stream == 0)
            TakeText(name, AsfString(value, qsizetype(length)).trimmed(), library);
    }
    return c.Ok();
}

// Fields the Extended Content Description left empty, from the library.
void FillFromLibrary(TTagsData& tag, const TTagsData& library)
{
    for (auto field : {&TTagsData::Album, &TTagsData::Track, &TTagsData::Year, &TTagsData::Genre, &TTagsData::Composer,
                       &TTagsData::Encoder, &TTagsData::Url, &TTagsData::Lyrics})
        if ((tag.*field).isEmpty())
            tag.*field = library.*field;
}

}   // namespace

namespace {

// The Header Object's bytes, read whole once its size is known to be sane.
bool ReadHeaderObject(QIODevice& device, QByteArray& header, QString& why)
{
    header.clear();
    const qint64 fileSize = device.size();
    char start[30];
    if (fileSize == 0) {
        why = QStringLiteral("the file is empty");
        return false;
    }
    if (!ReadExactly(device, 0, start, 30) || std::memcmp(start, Asf::kHeaderObject.constData(), 16) != 0) {
        why = QStringLiteral("not a WMA file: no ASF header");
        return false;
    }
    const uint64_t size = Bytes::LE64(start + 16);
    if (size < 30) {
        why = QStringLiteral("the ASF header is damaged");
        return false;
    }
    if (size > uint64_t(fileSize)) {
        why = QStringLiteral("the ASF header claims more bytes than the file has");
        return false;
    }
    if (size > uint64_t(kMaxAsfHeaderSize)) {
        why = QStringLiteral("the ASF header claims %1 bytes, more than the %2 MiB a song's header may have")
                  .arg(size)
                  .arg(kMaxAsfHeaderSize / 1024 / 1024);
        return false;
    }
    header.resize(qsizetype(size));
    if (!ReadExactly(device, 0, header.data(), qint64(size))) {
        header.clear();
        why = QStringLiteral("cannot read the ASF header: %1").arg(device.errorString());
        return false;
    }
    return true;
}

bool DataObjectFollows(QIODevice& device, qint64 headerSize, QString& why)
{
    char guid[16];
    if (ReadExactly(device, headerSize, guid, 16) && std::memcmp(guid, Asf::kDataObject.constData(), 16) == 0)
        return true;
    why = QStringLiteral("no audio: no Data Object after the ASF header");
    return false;
}

}   // namespace

bool ReadAsfHeader(QIODevice& device, QByteArray& header, QString* error)
{
    QString unused;
    QString& why = error ? *error : unused;
    why.clear();
    return ReadHeaderObject(device, header, why) && DataObjectFollows(device, header.size(), why);
}

bool ReadWMAPropertyFromDevice(QIODevice& device, TWMAProperty& property, QString* error)
{
    QString unused;
    QString& why = error ? *error : unused;
    why.clear();
    property = TWMAProperty();
    property.Filesize = device.size();
    QByteArray header;
    if (!ReadHeaderObject(device, header, why))
        return false;
    const qint64 headerSize = header.size();
    property.HeaderSize = headerSize;
    const uint32_t objectCount = Bytes::LE32(header.constData() + 24);
    const auto damaged = [&] {
        why = QStringLiteral("the ASF header is damaged");
        return false;
    };

    TTagsData& tag = property.Tag;
    TTagsData library;
    bool fileProperties = false, audio = false, content = false, extended = false, extension = false;
    uint64_t maxBitrate = 0;
    uint32_t avgBytesPerSec = 0;
    TCursor c(header, 30);
    // Every object takes at least 24 bytes, so a count larger than the header allows ends with the bytes.
    for (uint32_t i = 0; i < objectCount; ++i) {
        const qsizetype objectStart = c.Pos();
        const QByteArray guid = c.Guid();
        const uint64_t size = c.U64();
        if (!c.Ok() || size < 24 || size > uint64_t(header.size() - objectStart))
            return damaged();
        if (guid == Asf::kFilePropertiesObject) {
            c.Skip(16);
            property.Filesize = int64_t(c.U64());
            c.Skip(8);
            c.U64();   // data packets
            const uint64_t playDuration = c.U64();
            c.Skip(8);
            const uint64_t preroll = c.U64();
            const uint32_t flags = c.U32();
            property.Seekable = (flags & 2) != 0;
            c.Skip(8);
            maxBitrate = c.U32();
            // Wrapping arithmetic: damaged values give a nonsense duration, never undefined behaviour.
            property.Duration = int64_t(playDuration - preroll * 10000) / 10000;
            fileProperties = c.Ok();
        } else if (guid == Asf::kStreamPropertiesObject) {
            if (c.Guid() == Asf::kAudioMedia) {
                c.Skip(38);
                property.CodecID = c.U16();
                property.Channels = c.U16();
                property.SampleRate = c.U32();
                avgBytesPerSec = c.U32();
                c.Skip(2);
                property.BitsPerSample = c.U16();
                audio = c.Ok();
            }
        } else if (guid == Asf::kContentDescriptionObject) {
            uint16_t lengths[5];
            for (uint16_t& l : lengths)
                l = c.U16();
            tag.Title = c.Text(lengths[0]).trimmed();
            tag.Author = c.Text(lengths[1]).trimmed();
            tag.CopyRight = c.Text(lengths[2]).trimmed();
            tag.Comments = c.Text(lengths[3]).trimmed();
            content = c.Ok();
        } else if (guid == Asf::kExtendedContentDescriptionObject) {
            extended = ReadExtendedContent(c, tag, property);
        } else if (guid == Asf::kStreamBitratePropertiesObject) {
            if (c.U16() >= 1) {
                c.Skip(2);
                property.Bitrate = c.U32();
            }
        } else if (guid == Asf::kHeaderExtensionObject) {
            extension = true;
            if (size > 46) {
                c.Skip(22);
                const qsizetype end = objectStart + qsizetype(size);
                bool metadata = false, libraryObject = false;
                while (c.Ok() && c.Pos() + 24 <= end && !(metadata && libraryObject)) {
                    const qsizetype childStart = c.Pos();
                    const QByteArray childGuid = c.Guid();
                    const uint64_t childSize = c.U64();
                    if (childSize < 24 || childSize > uint64_t(end - childStart))
                        return damaged();
                    if (childGuid == Asf::kMetadataObject) {
                        metadata = true;
                        ReadMetadataCounts(c, tag, library);
                    } else if (childGuid == Asf::kMetadataLibraryObject) {
                        libraryObject = true;
                        ReadMetadataCounts(c, tag, library);
                    }
                    c.Seek(childStart + qsizetype(childSize));
                }
            }
        }
        if (!c.Ok())
            return damaged();
        c.Seek(objectStart + qsizetype(size));
        if (audio && content && extended && extension)
            break;
    }
    if (!audio) {
        why = QStringLiteral("no audio: the ASF header describes no audio stream");
        return false;
    }
    if (!fileProperties || !extension) {
        why = QStringLiteral("the ASF header has no %1 Object")
                  .arg(fileProperties ? QStringLiteral("Header Extension") : QStringLiteral("File Properties"));
        return false;
    }
    FillFromLibrary(tag, library);
    if (!DataObjectFollows(device, headerSize, why))
        return false;
    if (property.Bitrate == 0)
        property.Bitrate = property.VBR ? avgBytesPerSec * 8 : uint32_t(maxBitrate);
    property.Valid = property.Channels >= 1 && property.Channels <= 6 && property.SampleRate >= 8000 &&
                     property.SampleRate <= 96000 && property.BitsPerSample >= 8 && property.BitsPerSample <= 32;
    return true;
}

bool ReadWMAProperty(const QString& fileName, TWMAProperty& property)
{
    if (!QFileInfo::exists(fileName)) {
        property = TWMAProperty();
        Raise(TWMAMessageKind::Information,
              QString::fromLatin1(WMAMessages[15]) + QStringLiteral("\r\n\r\n") + fileName);
        return false;
    }
    TFileSource file(fileName);
    if (!file.OpenForReading()) {
        QThread::msleep(200);
        if (!file.OpenForReading()) {
            property = TWMAProperty();
            return false;
        }
    }
    return ReadWMAPropertyFromDevice(file, property);
}

// ---- Editor ----

void RaiseWMAOpenFailure(const QString& fileName, const QString& reason)
{
    QString text = QString::fromLatin1(WMAMessages[13]) + QStringLiteral(",\r\n\r\n") + fileName;
    if (!reason.isEmpty())
        text += QStringLiteral("\r\n\r\n") + reason;
    Raise(TWMAMessageKind::Error, text);
}

bool OpenWMAEdit(TFileEdit& edit)
{
    const QString& fileName = edit.Path();
    if (!QFileInfo::exists(fileName)) {
        Raise(TWMAMessageKind::Information,
              QString::fromLatin1(WMAMessages[15]) + QStringLiteral("\r\n\r\n") + fileName);
        return false;
    }
    if (edit.Open())
        return true;
    if (!IsWritableFile(fileName))
        ShowWMAError(arFileReadOnly);
    else
        RaiseWMAOpenFailure(fileName, edit.ErrorString());
    return false;
}

TWMAEditor::TWMAEditor() = default;

TWMAEditor::~TWMAEditor() = default;

bool TWMAEditor::ReadHeader(QIODevice& device)
{
    QByteArray bytes;
    QString why;
    // The Data Object must follow, or there is no file we would dare to rewrite.
    if (!ReadAsfHeader(device, bytes, &why) || !FHeader.Parse(bytes)) {
        RaiseWMAOpenFailure(FFileName, why.isEmpty() ? QStringLiteral("the ASF header is damaged") : why);
        return false;
    }
    return true;
}

bool TWMAEditor::Open(const QString& fileName)
{
    FFileName = fileName;
    FOwnEdit = std::make_unique<TFileEdit>(fileName);
    if (!OpenWMAEdit(*FOwnEdit)) {
        FOwnEdit.reset();
        return false;
    }
    FEdit = FOwnEdit.get();
    return ReadHeader(FEdit->Content());
}

bool TWMAEditor::Open(TFileEdit& edit)
{
    FFileName = edit.Path();
    FOwnEdit.reset();
    FEdit = &edit;
    return ReadHeader(edit.Content());
}

bool TWMAEditor::OpenForReading(const QString& fileName)
{
    FFileName = fileName;
    FOwnEdit.reset();
    FEdit = nullptr;
    TFileSource file(fileName);
    if (!file.OpenForReading()) {
        RaiseWMAOpenFailure(fileName, file.errorString());
        return false;
    }
    return ReadHeader(file);
}

bool TWMAEditor::Flush()
{
    if (!FHeader.Changed())
        return true;
    if (!FEdit)
        return false;
    const qint64 tail = FEdit->Size() - FHeader.OriginalSize();
    const QByteArray header = FHeader.Render(tail);
    bool ok = header.size() == FHeader.OriginalSize()
                  ? FEdit->WriteAt(0, header)
                  : FEdit->BeginRewrite() && FEdit->Append(header) && FEdit->AppendCopy(FHeader.OriginalSize(), tail) &&
                        FEdit->EndRewrite();
    if (ok && FOwnEdit)
        ok = FOwnEdit->Commit();
    if (!ok) {
        const QString reason = FEdit->ErrorString();
        ShowWMAError(arFail);
        if (!reason.isEmpty())
            SetWMALastError(reason);
        return false;
    }
    return true;
}

namespace {

bool IsContentText(const QString& name)
{
    return name == QLatin1String("Title") || name == QLatin1String("Author") || name == QLatin1String("Copyright") ||
           name == QLatin1String("Description");
}

// The attribute a text of that name is read from: the five texts of the Content Description only there
// (players write look-alikes such as "title" elsewhere), other names by exact spelling first.
int TextAttributeIndex(const TAsfHeader& header, const QString& name)
{
    const auto& all = header.Attributes();
    const bool content = IsContentText(name);
    for (int i = 0; i < int(all.size()); ++i)
        if (all[size_t(i)].Name == name && (!content || all[size_t(i)].Place == apContentDescription))
            return i;
    return content ? -1 : header.FirstIndex(name);
}

// The copies of a Content Description text in the Extended Content Description: ffmpeg writes "title",
// "Author" and "copyright" there, and its readers take them over the Content Description.
std::vector<int> ExtendedCopies(const TAsfHeader& header, const QString& name)
{
    std::vector<int> out;
    const auto& all = header.Attributes();
    for (int i = 0; i < int(all.size()); ++i) {
        const TAsfAttribute& a = all[size_t(i)];
        if (a.Place == apExtendedContent && a.Stream == 0 && a.Name.compare(name, Qt::CaseInsensitive) == 0)
            out.push_back(i);
    }
    return out;
}

}   // namespace

uint32_t SetWMATextAttribute(TAsfHeader& header, const QString& name, const QString& text)
{
    const int index = TextAttributeIndex(header, name);
    const QString value = text.trimmed();
    const QByteArray bytes = AsfStringBytes(value);
    if (IsContentText(name)) {
        const QString old = index >= 0 ? AsfString(header.Attributes()[size_t(index)].Value) : QString();
        if (old != value) {
            // Removed back to front, so that the indices still to visit stay valid.
            const std::vector<int> copies = ExtendedCopies(header, name);
            for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
                const uint32_t result = value.isEmpty() ? header.Delete(*it) : header.Modify(*it, adtString, bytes);
                if (result != arOk)
                    return result;
            }
        }
    }
    const int target = TextAttributeIndex(header, name);
    if (target >= 0) {
        if (!value.isEmpty())
            return header.Modify(target, adtString, bytes);
        return header.Delete(target);
    }
    if (!value.isEmpty())
        return header.Add(name, 0, adtString, bytes);
    return arOk;
}

uint32_t SetWMATexts(TAsfHeader& header, const TTagsData& tags)
{
    const std::pair<const char*, const QString*> order[] = {
        {"WM/EncodedBy", &tags.Encoder}, {"WM/Genre", &tags.Genre},       {"Author", &tags.Author},
        {"WM/Composer", &tags.Composer}, {"Title", &tags.Title},          {"WM/AlbumTitle", &tags.Album},
        {"WM/Year", &tags.Year},         {"WM/TrackNumber", &tags.Track}, {"WM/AuthorURL", &tags.Url},
        {"Copyright", &tags.CopyRight},  {"Description", &tags.Comments}, {"WM/Lyrics", &tags.Lyrics},
    };
    for (const auto& [name, value] : order) {
        const uint32_t result = SetWMATextAttribute(header, QLatin1String(name), *value);
        if (result != arOk)
            return result;
    }
    return arOk;
}

namespace {

bool SetTextsAndFlush(TWMAEditor& editor, const TTagsData& tags)
{
    const uint32_t result = SetWMATexts(editor.Header(), tags);
    if (result != arOk) {
        ShowWMAError(result);
        return false;
    }
    return editor.Flush();
}

}   // namespace

bool WriteWMATags(const QString& fileName, const TTagsData& tags)
{
    TWMAEditor editor;
    return editor.Open(fileName) && SetTextsAndFlush(editor, tags);
}

bool WriteWMATagsInto(TFileEdit& edit, const TTagsData& tags)
{
    TWMAEditor editor;
    return editor.Open(edit) && SetTextsAndFlush(editor, tags);
}

// ---- Synchronised lyrics ----

namespace {

// Offset just past the zero character ending the UTF-16 text at From, or -1.
qsizetype SkipWide(const QByteArray& b, qsizetype from)
{
    for (qsizetype i = from; i + 1 < b.size(); i += 2)
        if (b[i] == 0 && b[i + 1] == 0)
            return i + 2;
    return -1;
}

}   // namespace

bool ParseSyncLyricsValue(const QByteArray& value, TWMASyncLyrics& lyrics)
{
    if (value.size() < 8)
        return false;
    lyrics.TimeStampFormat = uint8_t(value[0]);
    lyrics.ContentType = uint8_t(value[1]);
    const uint32_t length = Bytes::LE32(value.constData() + 2);
    const qsizetype after = SkipWide(value, 6);
    if (after < 0 || uint64_t(value.size() - after) < length)
        return false;
    lyrics.Descriptor = AsfString(value.constData() + 6, after - 6);
    lyrics.Data = value.mid(after, qsizetype(length));
    return true;
}

QByteArray BuildSyncLyricsValue(const TWMASyncLyrics& lyrics)
{
    QByteArray b;
    b += char(lyrics.TimeStampFormat);
    b += char(lyrics.ContentType);
    Bytes::AppendLE32(b, uint32_t(lyrics.Data.size()));
    b += AsfStringBytes(lyrics.Descriptor);
    b += lyrics.Data;
    return b;
}

bool IsValidSyncLyrics(const TAsfAttribute& attribute, TWMASyncLyrics* lyrics)
{
    TWMASyncLyrics l;
    if (attribute.Name.toUpper() != QLatin1String("WM/LYRICS_SYNCHRONISED") || attribute.Type != adtBytes ||
        !ParseSyncLyricsValue(attribute.Value, l))
        return false;
    if (l.TimeStampFormat != 2 || l.ContentType != 1 || l.Data.size() <= 5)
        return false;
    if (lyrics)
        *lyrics = l;
    return true;
}

QString SyncLyricsToText(const QByteArray& data)
{
    QString text;
    qsizetype pos = 0;
    while (data.size() - pos >= 5) {
        bool newLine = false;
        if (data[pos] == '\x0A' && data[pos + 1] == 0) {
            newLine = true;
            pos += 2;
        }
        const qsizetype end = SkipWide(data, pos);
        if (end < 0 || data.size() - end < 4)
            break;
        const QString phrase = AsfString(data.constData() + pos, end - 2 - pos);
        const uint32_t ms = Bytes::BE32(data.constData() + end);
        if (newLine)
            text += QStringLiteral("\r\n");
        QString stamp = QString::asprintf("%2u:%2u:%3u", ms / 60000, (ms % 60000) / 1000, ms % 1000);
        stamp.replace(QLatin1Char(' '), QLatin1Char('0'));
        text += QLatin1Char('[') + stamp + QLatin1Char(']') + phrase;
        pos = end + 4;
    }
    return text;
}

namespace {

// The next time tag "[mm:ss:zzz]" at or after From: its position and time; false when there is none.
bool FindTimeTag(const QString& text, qsizetype from, qsizetype& at, uint32_t& time)
{
    qsizetype i = text.indexOf(QLatin1Char('['), from);
    while (i >= 0 && i + 11 <= text.size()) {
        if (text[i + 3] == QLatin1Char(':') && text[i + 6] == QLatin1Char(':') && text[i + 10] == QLatin1Char(']')) {
            bool ok1 = false, ok2 = false, ok3 = false;
            const int m = text.mid(i + 1, 2).toInt(&ok1);
            const int s = text.mid(i + 4, 2).toInt(&ok2);
            const int z = text.mid(i + 7, 3).toInt(&ok3);
            if (ok1 && ok2 && ok3) {
                at = i;
                time = uint32_t(m) * 60000 + uint32_t(s) * 1000 + uint32_t(z);
                return true;
            }
            i = text.indexOf(QLatin1Char('['), i + 10);
            continue;
        }
        i = text.indexOf(QLatin1Char('['), i + 1);
    }
    return false;
}

void AppendWide(QByteArray& b, const QString& text)
{
    for (QChar c : text)
        Bytes::AppendLE16(b, c.unicode());
}

}   // namespace

QByteArray TextToSyncLyrics(const QString& text)
{
    QByteArray out;
    qsizetype at = 0;
    uint32_t time = 0;
    if (!FindTimeTag(text, 0, at, time))
        return out;
    while (true) {
        const qsizetype phraseStart = at + 11;
        qsizetype nextAt = 0;
        uint32_t nextTime = 0;
        const bool more = FindTimeTag(text, phraseStart, nextAt, nextTime);
        QString phrase = text.mid(phraseStart, (more ? nextAt : text.size()) - phraseStart);
        bool lineBreak = false;
        if (phrase.endsWith(QLatin1Char('\n'))) {
            phrase.chop(phrase.endsWith(QStringLiteral("\r\n")) ? 2 : 1);
            lineBreak = true;
        }
        AppendWide(out, phrase);
        Bytes::AppendLE16(out, 0);
        Bytes::AppendBE32(out, time);
        if (lineBreak)
            Bytes::AppendLE16(out, 0x0A);
        if (!more)
            break;
        at = nextAt;
        time = nextTime;
    }
    Bytes::AppendLE16(out, 0);
    return out;
}

// ---- Pictures ----

bool ParsePictureValue(const QByteArray& value, TWMAPicture& picture)
{
    if (value.size() < 9)
        return false;
    picture.Type = uint8_t(value[0]);
    const uint32_t length = Bytes::LE32(value.constData() + 1);
    const qsizetype afterMime = SkipWide(value, 5);
    if (afterMime < 0)
        return false;
    const qsizetype afterDescription = SkipWide(value, afterMime);
    if (afterDescription < 0 || uint64_t(value.size() - afterDescription) < length)
        return false;
    picture.MIME = AsfString(value.constData() + 5, afterMime - 5);
    picture.Description = AsfString(value.constData() + afterMime, afterDescription - afterMime);
    picture.Data = value.mid(afterDescription, qsizetype(length));
    return true;
}

QByteArray BuildPictureValue(const TWMAPicture& picture)
{
    QByteArray b;
    b += char(picture.Type);
    Bytes::AppendLE32(b, uint32_t(picture.Data.size()));
    b += AsfStringBytes(picture.MIME);
    b += AsfStringBytes(picture.Description);
    b += picture.Data;
    return b;
}
