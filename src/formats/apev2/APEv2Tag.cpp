// Reading, editing and writing the APE tag.
#include "formats/apev2/APEv2Tag.h"

#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/TagStatus.h"
#include "platform/AtomicFile.h"
#include "platform/FileEdit.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QByteArray kPreamble("APETAGEX");
constexpr uint32_t kHeaderPresent = 0x80000000u;
constexpr uint32_t kIsHeader = 0x20000000u;
constexpr uint32_t kReadOnly = 0x00000001u;

struct TFooter {
    qint64 Position = -1;   // of "APETAGEX"
    uint32_t Version = 0;
    uint32_t Size = 0;
    uint32_t Count = 0;
    uint32_t Flags = 0;
    bool ReservedZero = true;
    bool Complete = false;   // all 24 bytes after the preamble were there
};

// "TAG" 128 bytes before the end, unless an APE footer ends the file (the "TAG" is then part of the APE tag:
// a value, or the "APETAGEX" of a tag 131 bytes long).
bool EndsWithId3v1(QIODevice& stream)
{
    const qint64 size = stream.size();
    if (size < 128 || !stream.seek(size - 128) || stream.read(3) != "TAG")
        return false;
    if (size >= 32 && stream.seek(size - 32) && stream.read(8) == kPreamble)
        return false;
    return size < 131 || !stream.seek(size - 131) || stream.read(8) != kPreamble;
}

// Looks for the footer where it must stand: 32 bytes before the end, or before an ID3v1 tag.
bool FindFooter(QIODevice& stream, TFooter& footer)
{
    const qint64 size = stream.size();
    footer.Position = EndsWithId3v1(stream) ? size - 160 : size - 32;
    if (footer.Position < 0 || !stream.seek(footer.Position) || stream.read(8) != kPreamble)
        return false;
    const QByteArray rest = stream.read(24);
    footer.Complete = rest.size() == 24;
    if (footer.Complete) {
        const char* p = rest.constData();
        footer.Version = Bytes::LE32(p);
        footer.Size = Bytes::LE32(p + 4);
        footer.Count = Bytes::LE32(p + 8);
        footer.Flags = Bytes::LE32(p + 12);
        footer.ReservedZero = rest.mid(16, 8) == QByteArray(8, '\0');
    }
    return true;
}

bool SupportedVersion(uint32_t version) { return version == 1000 || version == 2000; }
bool SupportedFlags(uint32_t flags) { return (flags & ~(kHeaderPresent | kReadOnly)) == 0; }

const struct {
    QByteArray Signature;
    TAPEv2PictureFormat Format;
} kSignatures[] = {
    {QByteArray("\xFF\xD8", 2), pfJPEG},
    {QByteArray("\x89PNG\x0D\x0A\x1A\x0A", 8), pfPNG},
    {QByteArray("GIF8"), pfGIF},
    {QByteArray("BM"), pfBMP},
};

}   // namespace

// ---- TAPEv2Frame ----

QString TAPEv2Frame::GetAsText() const { return Format == ffText ? QString::fromUtf8(Stream) : QString(); }

void TAPEv2Frame::SetAsText(const QString& text)
{
    Stream = text.toUtf8();
    Format = ffText;
}

bool TAPEv2Frame::GetAsList(QStringList& list) const
{
    list.clear();
    const QList<QByteArray> parts = Stream.split('\0');
    // A trailing terminator leaves one empty part behind.
    const qsizetype usable = parts.size() - (Stream.endsWith('\0') ? 1 : 0);
    for (qsizetype i = 0; i + 1 < usable; i += 2)
        list << QString::fromUtf8(parts[i]) + QLatin1Char('=') + QString::fromUtf8(parts[i + 1]);
    return !list.isEmpty();
}

void TAPEv2Frame::SetAsList(const QStringList& list)
{
    Stream.clear();
    for (const QString& line : list) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        Stream += (eq < 0 ? line : line.left(eq)).toUtf8();
        Stream += '\0';
        Stream += (eq < 0 ? QString() : line.mid(eq + 1)).toUtf8();
        Stream += '\0';
    }
    Format = ffText;
}

bool TAPEv2Frame::IsCoverArt() const { return Format == ffBinary && FindPictureSignature(Stream) >= 0; }

void TAPEv2Frame::Clear()
{
    Name.clear();
    Format = ffUnknown;
    Stream.clear();
    Flags = 0;
}

void TAPEv2Frame::Assign(const TAPEv2Frame& other)
{
    Name = other.Name;
    Format = other.Format;
    Stream = other.Stream;
    Flags = other.Flags;
}

qsizetype FindPictureSignature(const QByteArray& value, TAPEv2PictureFormat* format)
{
    const qsizetype zero = value.indexOf('\0');
    if (zero < 0)
        return -1;
    // The earliest signature wins: picture data may well contain another one's bytes further on.
    qsizetype best = -1;
    TAPEv2PictureFormat bestFormat = pfUnknown;
    for (const auto& s : kSignatures) {
        const qsizetype at = value.indexOf(s.Signature, zero + 1);
        if (at >= 0 && (best < 0 || at < best)) {
            best = at;
            bestFormat = s.Format;
        }
    }
    if (format)
        *format = bestFormat;
    return best;
}

// ---- TAPEv2Tag ----

void TAPEv2Tag::Clear()
{
    FileName.clear();
    Loaded = false;
    Version = 0;
    Flags = 0;
    Size = 0;
    Frames.clear();
}

void TAPEv2Tag::DeleteAllFrames() { Frames.clear(); }

void TAPEv2Tag::Assign(const TAPEv2Tag& other)
{
    if (&other == this)
        return;
    FileName = other.FileName;
    Loaded = other.Loaded;
    Version = other.Version;
    Flags = other.Flags;
    Size = other.Size;
    Frames.clear();
    for (const auto& f : other.Frames) {
        auto copy = std::make_unique<TAPEv2Frame>();
        copy->Assign(*f);
        Frames.push_back(std::move(copy));
    }
}

int TAPEv2Tag::LoadFromFile(const QString& fileName)
{
    Clear();
    QFile file(fileName);
    QString error;
    if (!OpenRegularFile(file, &error)) {
        SetFileErrorText(error);
        return tsFileError;
    }
    const int result = LoadFromStream(file);
    if (result == tsDone || result == tsUnsupportedVersion)
        FileName = fileName;
    return result;
}

int TAPEv2Tag::LoadFromStream(QIODevice& stream)
{
    Clear();
    TFooter footer;
    if (!FindFooter(stream, footer))
        return tsNoTag;
    if (!footer.Complete)
        return tsNotThisFormat;
    Version = footer.Version;
    Flags = footer.Flags;
    Size = footer.Size;
    if (!SupportedVersion(footer.Version))
        return tsUnsupportedVersion;
    if (!SupportedFlags(footer.Flags))
        return tsUnsupportedVariant;
    const qint64 firstItem = footer.Position + 32 - qint64(footer.Size);
    if (footer.Size < 32 || firstItem < 0 || !stream.seek(firstItem))
        return tsOtherError;
    const QByteArray items = stream.read(footer.Size - 32);
    if (items.size() != qsizetype(footer.Size - 32))
        return tsOtherError;

    int result = tsDone;
    const char* p = items.constData();
    const qsizetype end = items.size();
    qsizetype pos = 0;
    for (uint32_t i = 0; i < footer.Count; ++i) {
        if (end - pos < 8)
            break;
        const uint32_t length = Bytes::LE32(p + pos);
        const uint32_t itemFlags = Bytes::LE32(p + pos + 4);
        if (itemFlags > 7)
            result = tsUnsupportedVariant;
        if (length > footer.Size) {
            result = tsUnsupportedVariant;
            break;
        }
        pos += 8;
        const qsizetype zero = items.indexOf('\0', pos);
        if (zero < 0) {
            result = tsOtherError;
            break;
        }
        const QString key = QString::fromUtf8(p + pos, zero - pos);
        pos = zero + 1;
        if (end - pos < qsizetype(length)) {
            result = tsUnsupportedVariant;
            break;
        }
        const int type = int(itemFlags >> 1) & 3;
        if (type != 3) {
            // Locators are kept as they are (with their flags) so that saving does not drop them.
            auto frame = std::make_unique<TAPEv2Frame>();
            frame->Name = key;
            frame->Format = type == 0 ? ffText : type == 1 ? ffBinary : ffUnknown;
            frame->Stream = items.mid(pos, length);
            frame->Flags = uint16_t(itemFlags & 7);
            Frames.push_back(std::move(frame));
        } else {
            result = tsUnsupportedVariant;
        }
        pos += length;
    }
    Loaded = result == tsDone;
    return result;
}

QByteArray TAPEv2Tag::Render() const
{
    const qint64 tagSize = CalculateTagSize();
    auto headerOrFooter = [&](uint32_t flags) {
        QByteArray b = kPreamble;
        Bytes::AppendLE32(b, 2000);
        Bytes::AppendLE32(b, uint32_t(tagSize));
        Bytes::AppendLE32(b, uint32_t(Frames.size()));
        Bytes::AppendLE32(b, flags);
        b.append(8, '\0');
        return b;
    };
    QByteArray out = headerOrFooter(kHeaderPresent | kIsHeader);
    for (const auto& f : Frames) {
        Bytes::AppendLE32(out, uint32_t(f->Stream.size()));
        // The read-only bit goes back with every kind of item.
        const uint32_t readOnly = f->Flags & 1u;
        Bytes::AppendLE32(out, f->Format == ffBinary    ? 2u | readOnly
                               : f->Format == ffUnknown ? (f->Flags & 7u)
                                                        : readOnly);
        out += f->Name.toUtf8();
        out += '\0';
        out += f->Stream;
    }
    out += headerOrFooter(kHeaderPresent);
    return out;
}

int TAPEv2Tag::SaveToFile(const QString& fileName)
{
    if (!QFileInfo::exists(fileName) && !QFileInfo(fileName).isSymLink()) {
        // A file of its own holding only the tag.
        RemoveEmptyFrames();
        if (Frames.empty())
            return tsNothingToWrite;
        if (CalculateTotalFramesSize() == 0)
            return tsAllEmpty;
        if (CalculateTagSize() > qint64(UINT32_MAX))
            return tsUnsupportedVariant;
        QString error;
        if (!WriteFileAtomically(fileName, Render(), &error)) {
            SetFileErrorText(error);
            return tsWriteError;
        }
        return tsDone;
    }
    return SaveThroughEdit(fileName, [this](TFileEdit& edit) { return SaveInto(edit); });
}

int TAPEv2Tag::SaveInto(TFileEdit& edit)
{
    RemoveEmptyFrames();
    if (CalculateTagSize() > qint64(UINT32_MAX))
        return tsUnsupportedVariant;

    QIODevice& file = edit.Content();
    const qint64 size = edit.Size();
    qint64 start = size;   // where the old tag (or the ID3v1 tag) begins
    QByteArray id3v1;
    bool hadTag = false;
    if (EndsWithId3v1(file)) {
        id3v1 = ReadAt(file, size - 128, 128);
        start = size - 128;
    }
    TFooter footer;
    if (FindFooter(file, footer)) {
        if (!footer.Complete || !footer.ReservedZero)
            return tsNotThisFormat;
        if (!SupportedVersion(footer.Version))
            return tsUnsupportedVersion;
        if (!SupportedFlags(footer.Flags))
            return tsUnsupportedVariant;
        const qint64 firstItem = footer.Position + 32 - qint64(footer.Size);
        start = (footer.Flags & kHeaderPresent) ? firstItem - 32 : firstItem;
        if (footer.Size < 32 || start < 0)
            return tsNotThisFormat;
        hadTag = true;
    }
    // An emptied tag is taken out of the file; without one there is nothing to do.
    if (Frames.empty() && !hadTag)
        return tsNothingToWrite;
    if (!Frames.empty() && CalculateTotalFramesSize() == 0)
        return tsAllEmpty;

    // The tag and the ID3v1 tag after it take the old ones' place; the file is cut or grown to fit.
    const QByteArray tail = (Frames.empty() ? QByteArray() : Render()) + id3v1;
    if (tail.size() < size - start)
        edit.Resize(start + tail.size());
    edit.WriteAt(start, tail);
    return tsDone;
}

TAPEv2Frame* TAPEv2Tag::AddFrame(const QString& name)
{
    auto frame = std::make_unique<TAPEv2Frame>();
    frame->Name = name;
    Frames.push_back(std::move(frame));
    return Frames.back().get();
}

bool TAPEv2Tag::DeleteFrame(int frameIndex)
{
    if (frameIndex < 0 || frameIndex >= FrameCount())
        return false;
    Frames.erase(Frames.begin() + frameIndex);
    return true;
}

bool TAPEv2Tag::DeleteFrameByName(const QString& name) { return DeleteFrame(FrameExists(name)); }

int TAPEv2Tag::FrameExists(const QString& name) const
{
    for (int i = 0; i < FrameCount(); ++i)
        if (Frames[size_t(i)]->Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TAPEv2Tag::FrameTypeCount(const QString& name) const
{
    int n = 0;
    for (const auto& f : Frames)
        n += f->Name.compare(name, Qt::CaseInsensitive) == 0;
    return n;
}

void TAPEv2Tag::RemoveEmptyFrames()
{
    std::erase_if(Frames, [](const auto& f) { return f->Stream.isEmpty(); });
}

TAPEv2Frame* TAPEv2Tag::AddTextFrame(const QString& name, const QString& text)
{
    TAPEv2Frame* f = AddFrame(name);
    f->SetAsText(text);
    return f;
}

TAPEv2Frame* TAPEv2Tag::AddBinaryFrame(const QString& name, const QByteArray& data)
{
    TAPEv2Frame* f = AddFrame(name);
    f->Format = ffBinary;
    f->Stream = data;
    return f;
}

bool TAPEv2Tag::SetTextFrameText(const QString& name, const QString& text)
{
    const int i = FrameExists(name);
    if (i < 0)
        AddTextFrame(name, text);
    else
        Frames[size_t(i)]->SetAsText(text);
    return true;
}

bool TAPEv2Tag::SetListFrameText(const QString& name, const QStringList& list)
{
    const int i = FrameExists(name);
    TAPEv2Frame* f = i < 0 ? AddFrame(name) : Frames[size_t(i)].get();
    f->SetAsList(list);
    return true;
}

QString TAPEv2Tag::ReadFrameByNameAsText(const QString& name) const
{
    const int i = FrameExists(name);
    return i < 0 ? QString() : Frames[size_t(i)]->GetAsText();
}

bool TAPEv2Tag::ReadFrameByNameAsList(const QString& name, QStringList& list) const
{
    list.clear();
    const int i = FrameExists(name);
    return i >= 0 && Frames[size_t(i)]->GetAsList(list);
}

qint64 TAPEv2Tag::CalculateTotalFramesSize() const
{
    qint64 total = 0;
    for (const auto& f : Frames)
        total += f->Name.toUtf8().size() + 9 + f->Stream.size();
    return total;
}

bool TAPEv2Tag::AddPictureFrame(const QString& name, const QByteArray& picture, const QString& description)
{
    if (picture.isEmpty())
        return false;
    AddBinaryFrame(name, description.toUtf8() + '\0' + picture);
    return true;
}

bool TAPEv2Tag::SetPictureFrame(int index, const QByteArray& picture, const QString& description)
{
    if (index < 0 || index >= FrameCount() || picture.isEmpty())
        return false;
    TAPEv2Frame& f = *Frames[size_t(index)];
    f.Format = ffBinary;
    f.Stream = description.toUtf8() + '\0' + picture;
    return true;
}

bool TAPEv2Tag::GetPictureFromFrame(int index, QByteArray& picture, TAPEv2PictureFormat& format,
                                    QString& description) const
{
    format = pfUnknown;
    if (index < 0 || index >= FrameCount())
        return false;
    const TAPEv2Frame& f = *Frames[size_t(index)];
    if (f.Format != ffBinary)
        return false;
    const qsizetype at = FindPictureSignature(f.Stream, &format);
    if (at < 0)
        return false;
    description = QString::fromUtf8(f.Stream.left(f.Stream.indexOf('\0')));
    picture = f.Stream.mid(at);
    return true;
}
