// The item model of "ilst" and its loading; saving is in MP4Writer.cpp.
#include "formats/mp4/MP4Tag.h"

#include "formats/mp4/MP4Boxes.h"
#include "formats/mp4/MP4Tables.h"
#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/FileReader.h"

namespace {

// Larger item lists are not tags a user made; refusing them keeps a damaged size from costing gigabytes.
constexpr qint64 kMaxIlstSize = 256LL * 1024 * 1024;

const TAtomName kTrack = QByteArrayLiteral("trkn");
const TAtomName kDisc = QByteArrayLiteral("disk");
const TAtomName kGenreNumber = QByteArrayLiteral("gnre");
const TAtomName kGenreText = QByteArrayLiteral("\xA9gen");
const TAtomName kMediaKind = QByteArrayLiteral("stik");
const TAtomName kCountry = QByteArrayLiteral("sfID");
const TAtomName kCover = QByteArrayLiteral("covr");
const TAtomName kFreeform = QByteArrayLiteral("----");

QByteArray FullBoxText(const QString& text)
{
    QByteArray body(4, '\0');
    body.append(text.toUtf8());
    return body;
}

// Reads the children of one item atom. Returns where the walk stopped short of the item's end at a damaged
// child (or one that could not be read), or -1 when the whole item was read.
qint64 LoadItem(TMP4Source& source, const TMP4Box& box, TMP4Atom& atom)
{
    TMP4Box child;
    qint64 at = box.Body();
    for (; ReadBox(source, at, box.End(), child); at = child.End()) {
        if (child.Is("mean") || child.Is("name")) {
            QByteArray body = source.ReadBytes(child.Body(), child.BodySize());
            if (body.size() != child.BodySize())
                return at;
            (child.Is("mean") ? atom.mean : atom.name) = std::move(body);
        } else if (child.Is("data")) {
            if (child.BodySize() < 8)
                return at;
            // Type and reserved bytes, then the value read straight into place (covers are large).
            const QByteArray head = source.ReadBytes(child.Body(), 8);
            QByteArray value = source.ReadBytes(child.Body() + 8, child.BodySize() - 8);
            if (head.size() < 8 || value.size() != child.BodySize() - 8)
                return at;
            TMP4AtomData* data = atom.AddData();
            data->DataType = Bytes::BE32(head.constData());
            data->Reserved = head.mid(4, 4);
            data->Data = std::move(value);
        }
    }
    return at == box.End() ? -1 : at;
}

}   // namespace

// ---- TMP4AtomData

QString TMP4AtomData::GetAsText() const { return DataType == mdtUtf8 ? QString::fromUtf8(Data) : QString(); }

void TMP4AtomData::SetAsText(const QString& text)
{
    Data = text.toUtf8();
    DataType = mdtUtf8;
}

qint64 TMP4AtomData::GetAsInteger() const
{
    const int n = int(Data.size());
    if (n != 1 && n != 2 && n != 4 && n != 6 && n != 8)
        return -1;
    uint64_t value = 0;
    for (int i = 0; i < n; ++i)
        value = value << 8 | Bytes::U8(Data.constData() + i);
    if (DataType == mdtSigned && n < 8 && (value >> (n * 8 - 1)) & 1)
        value |= ~uint64_t(0) << (n * 8);   // sign extension
    return qint64(value);
}

uint64_t TMP4AtomData::ReadNumber(int width) const
{
    if ((DataType != mdtImplicit && DataType != mdtSigned) || Data.size() < width)
        return 0;
    uint64_t value = 0;
    for (int i = 0; i < width; ++i)
        value = value << 8 | Bytes::U8(Data.constData() + i);
    return value;
}

void TMP4AtomData::SetNumber(uint64_t value, int width)
{
    Data.resize(width);
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        Data[i] = char(value & 0xFF);
    DataType = mdtImplicit;
}

uint8_t TMP4AtomData::GetAsInteger8() const { return uint8_t(ReadNumber(1)); }
uint16_t TMP4AtomData::GetAsInteger16() const { return uint16_t(ReadNumber(2)); }
uint32_t TMP4AtomData::GetAsInteger32() const { return uint32_t(ReadNumber(4)); }
uint64_t TMP4AtomData::GetAsInteger48() const { return ReadNumber(6); }
uint64_t TMP4AtomData::GetAsInteger64() const { return ReadNumber(8); }
void TMP4AtomData::SetAsInteger8(uint8_t value) { SetNumber(value, 1); }
void TMP4AtomData::SetAsInteger16(uint16_t value) { SetNumber(value, 2); }
void TMP4AtomData::SetAsInteger32(uint32_t value) { SetNumber(value, 4); }
void TMP4AtomData::SetAsInteger48(uint64_t value) { SetNumber(value & 0xFFFFFFFFFFFFull, 6); }
void TMP4AtomData::SetAsInteger64(uint64_t value) { SetNumber(value, 8); }

bool TMP4AtomData::GetAsBool() const { return !Data.isEmpty() && Data.at(0) != 0; }

void TMP4AtomData::SetAsBool(bool value)
{
    Data = QByteArray(1, value ? '\1' : '\0');
    DataType = mdtSigned;
}

bool TMP4AtomData::Delete() { return Parent && Parent->DeleteData(Index); }

void TMP4AtomData::Clear()
{
    Data.clear();
    DataType = mdtUtf8;
    Reserved = QByteArray(4, '\0');
}

void TMP4AtomData::Assign(const TMP4AtomData& other)
{
    Data = other.Data;
    DataType = other.DataType;
    Reserved = other.Reserved;
}

void TMP4AtomData::Write(QByteArray& out) const
{
    if (Data.isEmpty())
        return;
    Bytes::AppendBE32(out, uint32_t(WrittenSize()));
    out.append("data", 4);
    Bytes::AppendBE32(out, DataType);
    out.append(Reserved.leftJustified(4, '\0', true));
    out.append(Data);
}

// ---- TMP4Atom

TMP4AtomData* TMP4Atom::AddData()
{
    auto data = std::make_unique<TMP4AtomData>();
    data->Parent = this;
    data->Index = int(Datas.size());
    Datas.push_back(std::move(data));
    return Datas.back().get();
}

TMP4AtomData* TMP4Atom::Data(int index) const
{
    return index >= 0 && index < Count() ? Datas[size_t(index)].get() : nullptr;
}

void TMP4Atom::Renumber()
{
    for (size_t i = 0; i < Datas.size(); ++i)
        Datas[i]->Index = int(i);
}

bool TMP4Atom::DeleteData(int index)
{
    if (index < 0 || index >= Count())
        return false;
    Datas.erase(Datas.begin() + index);
    Renumber();
    return true;
}

bool TMP4Atom::Delete() { return Parent && Parent->DeleteAtom(Index); }

void TMP4Atom::CompactAtomDataList()
{
    std::erase_if(Datas, [](const auto& d) { return d->Data.isEmpty(); });
    Renumber();
}

bool TMP4Atom::HasData() const
{
    for (const auto& d : Datas)
        if (!d->Data.isEmpty())
            return true;
    return false;
}

qint64 TMP4Atom::CalculateAtomSize() const
{
    if (!HasData())
        return 0;
    qint64 size = 8;
    if (!mean.isEmpty())
        size += 8 + mean.size();
    if (!name.isEmpty())
        size += 8 + name.size();
    for (const auto& d : Datas)
        size += d->WrittenSize();
    return size;
}

void TMP4Atom::Write(QByteArray& out) const
{
    const qint64 size = CalculateAtomSize();
    if (size == 0)
        return;
    Bytes::AppendBE32(out, uint32_t(size));
    out.append(ID.leftJustified(4, '\0', true));
    if (!mean.isEmpty()) {
        Bytes::AppendBE32(out, uint32_t(8 + mean.size()));
        out.append("mean", 4);
        out.append(mean);
    }
    if (!name.isEmpty()) {
        Bytes::AppendBE32(out, uint32_t(8 + name.size()));
        out.append("name", 4);
        out.append(name);
    }
    for (const auto& d : Datas)
        d->Write(out);
}

void TMP4Atom::Assign(const TMP4Atom& other)
{
    ID = other.ID;
    Size = other.Size;
    mean = other.mean;
    name = other.name;
    Datas.clear();
    for (const auto& d : other.Datas)
        AddData()->Assign(*d);
}

QString TMP4Atom::GetMean() const { return QString::fromUtf8(mean.mid(4)); }
QString TMP4Atom::GetName() const { return QString::fromUtf8(name.mid(4)); }
void TMP4Atom::SetMean(const QString& text) { mean = FullBoxText(text); }
void TMP4Atom::SetName(const QString& text) { name = FullBoxText(text); }

TMP4AtomData* TMP4Atom::FirstOrNew() { return Datas.empty() ? AddData() : Datas.front().get(); }

QString TMP4Atom::GetAsText() const
{
    const TMP4AtomData* d = Data(0);
    if (!d)
        return {};
    if (d->DataType == mdtUtf8)
        return d->GetAsText();
    const qint64 value = d->GetAsInteger();
    const int n = int(d->Data.size());
    if (n != 1 && n != 2 && n != 4 && n != 6 && n != 8)
        return {};
    return QString::number(value);
}

void TMP4Atom::SetAsText(const QString& text) { FirstOrNew()->SetAsText(text); }
qint64 TMP4Atom::GetAsInteger() const { return Data(0) ? Data(0)->GetAsInteger() : -1; }
uint8_t TMP4Atom::GetAsInteger8() const { return Data(0) ? Data(0)->GetAsInteger8() : 0; }
uint16_t TMP4Atom::GetAsInteger16() const { return Data(0) ? Data(0)->GetAsInteger16() : 0; }
uint32_t TMP4Atom::GetAsInteger32() const { return Data(0) ? Data(0)->GetAsInteger32() : 0; }
uint64_t TMP4Atom::GetAsInteger48() const { return Data(0) ? Data(0)->GetAsInteger48() : 0; }
uint64_t TMP4Atom::GetAsInteger64() const { return Data(0) ? Data(0)->GetAsInteger64() : 0; }
void TMP4Atom::SetAsInteger8(uint8_t value) { FirstOrNew()->SetAsInteger8(value); }
void TMP4Atom::SetAsInteger16(uint16_t value) { FirstOrNew()->SetAsInteger16(value); }
void TMP4Atom::SetAsInteger32(uint32_t value) { FirstOrNew()->SetAsInteger32(value); }
void TMP4Atom::SetAsInteger48(uint64_t value) { FirstOrNew()->SetAsInteger48(value); }
void TMP4Atom::SetAsInteger64(uint64_t value) { FirstOrNew()->SetAsInteger64(value); }
bool TMP4Atom::GetAsBool() const { return Data(0) && Data(0)->GetAsBool(); }
void TMP4Atom::SetAsBool(bool value) { FirstOrNew()->SetAsBool(value); }

// ---- TMP4Tag

void TMP4Tag::Clear()
{
    Atoms.clear();
    Version = 0;
    Flags = 0;
    Size = 0;
    Loaded = false;
    PicturesSkipped = false;
    ReadWhole = true;
    StoppedAt = -1;
}

void TMP4Tag::Assign(const TMP4Tag& other)
{
    Clear();
    FileName = other.FileName;
    Loaded = other.Loaded;
    Size = other.Size;
    Version = other.Version;
    Flags = other.Flags;
    PaddingToWrite = other.PaddingToWrite;
    for (const auto& a : other.Atoms)
        AddAtom(a->ID)->Assign(*a);
}

int TMP4Tag::Fail(int status, const QString& text)
{
    FLastError = text.isEmpty() ? TagStatusText(status) : text;
    return status;
}

int TMP4Tag::LoadFromFile(const QString& fileName)
{
    Clear();
    FLastError.clear();
    FileName = fileName;
    TFileSource file(fileName);
    if (!file.OpenForReading())
        return Fail(tsFileError, file.errorString());
    TMP4FileSource source(file);
    return Load(source);
}

int TMP4Tag::LoadFromDevice(QIODevice& device, const QString& fileName, TPictureData pictures)
{
    Clear();
    FLastError.clear();
    FileName = fileName;
    TMP4FileSource source(device);
    return Load(source, pictures);
}

int TMP4Tag::LoadFromSource(TMP4Source& source, const QString& fileName, TPictureData pictures)
{
    Clear();
    FLastError.clear();
    FileName = fileName;
    return Load(source, pictures);
}

int TMP4Tag::LoadFromBytes(const QByteArray& bytes)
{
    Clear();
    FLastError.clear();
    TMP4MemorySource source(bytes);
    return Load(source);
}

int TMP4Tag::Load(TMP4Source& source, TPictureData pictures)
{
    const qint64 end = source.Size();
    TMP4Box box;
    if (!ReadBox(source, 0, end, box, true) || !box.Is("ftyp"))
        return Fail(tsNotThisFormat, {});
    TMP4Box moov, udta, meta, ilst;
    const bool found = FindBox(source, 0, end, "moov", moov, true);
    if (found)   // the tags and the track headers in one fetch; the sample tables of long files can stay
        source.WillRead(moov.Offset, std::min<qint64>(moov.Size, 256LL * 1024));
    if (!found || !FindBox(source, moov.Body(), moov.End(), "udta", udta) ||
        !FindBox(source, udta.Body(), udta.End(), "meta", meta))
        return tsNoTag;
    const qint64 children = MetaChildren(source, meta);
    if (children > meta.Body()) {
        char head[4];
        if (!source.Read(meta.Body(), head, 4))
            return tsNoTag;
        Version = Bytes::U8(head);
        Flags = Bytes::BE24(head + 1);
    }
    if (!FindBox(source, children, meta.End(), "ilst", ilst))
        return tsNoTag;
    if (ilst.Size > kMaxIlstSize)
        return Fail(tsExamineError, QStringLiteral("the item list is too large"));
    // The whole list in one read, walked in memory; without pictures the items are walked on the source
    // itself, so that the pictures' bytes are never read.
    const bool skipPictures = pictures == TPictureData::Skip;
    QByteArray bytes;
    TMP4MemorySource memory(bytes);
    TMP4Source& items = skipPictures ? source : memory;
    qint64 from = ilst.Body(), to = ilst.End();
    if (!skipPictures) {
        bytes = source.ReadBytes(ilst.Offset, ilst.Size);
        if (bytes.size() != ilst.Size)
            return Fail(tsExamineError, QStringLiteral("cannot read the item list"));
        from = ilst.HeaderSize;
        to = bytes.size();
    }
    // Offsets in the walked bytes back to offsets in the file, for the message about a damaged item.
    const qint64 toFile = skipPictures ? 0 : ilst.Offset;
    TMP4Box item;
    qint64 at = from;
    for (; ReadBox(items, at, to, item); at = item.End()) {
        TMP4Atom* atom = AddAtom(item.Type);
        atom->Size = item.Size;
        if (skipPictures && item.Type == kCover) {
            PicturesSkipped = true;
            continue;
        }
        // The items after a damaged one are still read; the tag is only shown, never saved.
        const qint64 stopped = LoadItem(items, item, *atom);
        if (stopped >= 0 && ReadWhole) {
            ReadWhole = false;
            StoppedAt = stopped + toFile;
        }
    }
    if (ReadWhole && at != to) {
        ReadWhole = false;
        StoppedAt = at + toFile;
    }
    Size = ilst.Size;
    Loaded = true;
    return tsDone;
}

void TMP4Tag::Renumber()
{
    for (size_t i = 0; i < Atoms.size(); ++i)
        Atoms[i]->Index = int(i);
}

TMP4Atom* TMP4Tag::AddAtom(const TAtomName& name)
{
    if (name.size() != 4)
        return nullptr;
    auto atom = std::make_unique<TMP4Atom>();
    atom->ID = name;
    atom->Parent = this;
    atom->Index = int(Atoms.size());
    Atoms.push_back(std::move(atom));
    return Atoms.back().get();
}

TMP4Atom* TMP4Tag::FindAtom(const TAtomName& name) const
{
    for (const auto& a : Atoms)
        if (a->ID == name)
            return a.get();
    return nullptr;
}

TMP4Atom* TMP4Tag::FindFreeform(const QString& mean, const QString& name) const
{
    for (const auto& a : Atoms)
        if (a->ID == kFreeform && a->GetMean() == mean && a->GetName() == name)
            return a.get();
    return nullptr;
}

TMP4Atom* TMP4Tag::AddFreeform(const QString& mean, const QString& name)
{
    TMP4Atom* atom = AddAtom(kFreeform);
    atom->SetMean(mean);
    atom->SetName(name);
    return atom;
}

bool TMP4Tag::DeleteAtom(int index)
{
    if (index < 0 || index >= Count())
        return false;
    Atoms.erase(Atoms.begin() + index);
    Renumber();
    return true;
}

bool TMP4Tag::DeleteAtom(const TAtomName& name)
{
    const TMP4Atom* atom = FindAtom(name);
    return atom && DeleteAtom(atom->Index);
}

qint64 TMP4Tag::CalculateSize() const
{
    qint64 size = 0;
    for (const auto& a : Atoms)
        size += a->CalculateAtomSize();
    return size == 0 ? 0 : size + 8;
}

QByteArray TMP4Tag::BuildIlst() const
{
    const qint64 size = CalculateSize();
    if (size == 0)
        return {};
    QByteArray out;
    out.reserve(size);
    Bytes::AppendBE32(out, uint32_t(size));
    out.append("ilst", 4);
    for (const auto& a : Atoms)
        a->Write(out);
    return out;
}

QString TMP4Tag::GetText(const TAtomName& name) const
{
    const TMP4Atom* atom = FindAtom(name);
    return atom ? atom->GetAsText() : QString();
}

void TMP4Tag::SetText(const TAtomName& name, const QString& text)
{
    if (text.isEmpty()) {
        DeleteAtom(name);
        return;
    }
    TMP4Atom* atom = FindAtom(name);
    if (!atom)
        atom = AddAtom(name);
    if (atom)
        atom->SetAsText(text);
}

qint64 TMP4Tag::GetInteger(const TAtomName& name) const
{
    const TMP4Atom* atom = FindAtom(name);
    return atom ? atom->GetAsInteger() : -1;
}

#define LYREVANE_MP4_INTEGER(bits, type) \
    type TMP4Tag::GetInteger##bits(const TAtomName& name) const \
    { \
        const TMP4Atom* atom = FindAtom(name); \
        return atom ? atom->GetAsInteger##bits() : 0; \
    } \
    void TMP4Tag::SetInteger##bits(const TAtomName& name, type value) \
    { \
        TMP4Atom* atom = FindAtom(name); \
        if (!atom) \
            atom = AddAtom(name); \
        if (atom) \
            atom->SetAsInteger##bits(value); \
    }
LYREVANE_MP4_INTEGER(8, uint8_t)
LYREVANE_MP4_INTEGER(16, uint16_t)
LYREVANE_MP4_INTEGER(32, uint32_t)
LYREVANE_MP4_INTEGER(48, uint64_t)
LYREVANE_MP4_INTEGER(64, uint64_t)
#undef LYREVANE_MP4_INTEGER

bool TMP4Tag::GetBool(const TAtomName& name) const
{
    const TMP4Atom* atom = FindAtom(name);
    return atom && atom->GetAsBool();
}

void TMP4Tag::SetBool(const TAtomName& name, bool value)
{
    TMP4Atom* atom = FindAtom(name);
    if (!atom)
        atom = AddAtom(name);
    if (atom)
        atom->SetAsBool(value);
}

void TMP4Tag::GetMultipleValues(const TAtomName& name, QStringList& list) const
{
    list.clear();
    for (const auto& a : Atoms) {
        if (a->ID != name)
            continue;
        // Several values may also sit in one item as several data atoms.
        for (const auto& d : a->Datas)
            if (d->DataType == mdtUtf8 && !d->Data.isEmpty())
                list << d->GetAsText();
    }
}

void TMP4Tag::SetMultipleValues(const TAtomName& name, const QStringList& list)
{
    while (DeleteAtom(name)) {
    }
    for (const QString& value : list)
        if (!value.isEmpty())
            if (TMP4Atom* atom = AddAtom(name))
                atom->SetAsText(value);
}

namespace {

int PairPart(const TMP4Atom* atom, int offset)
{
    const TMP4AtomData* d = atom ? atom->Data(0) : nullptr;
    if (!d || d->Data.size() < offset + 2)
        return 0;
    return Bytes::BE16(d->Data.constData() + offset);
}

void SetPair(TMP4Tag& tag, const TAtomName& name, int first, int second, int length)
{
    if (first == 0 && second == 0) {
        tag.DeleteAtom(name);
        return;
    }
    TMP4Atom* atom = tag.FindAtom(name);
    if (!atom)
        atom = tag.AddAtom(name);
    TMP4AtomData* d = atom->Data(0) ? atom->Data(0) : atom->AddData();
    QByteArray payload(length, '\0');
    Bytes::PutBE16(payload.data() + 2, uint16_t(first));
    Bytes::PutBE16(payload.data() + 4, uint16_t(second));
    d->Data = payload;
    d->DataType = mdtImplicit;
}

}   // namespace

int TMP4Tag::GetTrack() const { return PairPart(FindAtom(kTrack), 2); }
int TMP4Tag::GetTotalTracks() const { return PairPart(FindAtom(kTrack), 4); }
void TMP4Tag::SetTrack(int track, int totalTracks) { SetPair(*this, kTrack, track, totalTracks, 8); }
int TMP4Tag::GetDisc() const { return PairPart(FindAtom(kDisc), 2); }
int TMP4Tag::GetTotalDiscs() const { return PairPart(FindAtom(kDisc), 4); }
void TMP4Tag::SetDisc(int disc, int totalDiscs) { SetPair(*this, kDisc, disc, totalDiscs, 6); }

QString TMP4Tag::GetGenre() const
{
    const TMP4Atom* number = FindAtom(kGenreNumber);
    if (number && number->Data(0) && number->Data(0)->Data.size() >= 2) {
        QString name = MP4GenreName(Bytes::BE16(number->Data(0)->Data.constData()));
        if (!name.isEmpty())
            return name;
    }
    return GetText(kGenreText);
}

void TMP4Tag::SetGenre(const QString& genre)
{
    const int index = MP4GenreIndex(genre);
    if (index <= 0) {
        DeleteAtom(kGenreNumber);
        SetText(kGenreText, genre);
        return;
    }
    DeleteAtom(kGenreText);
    TMP4Atom* atom = FindAtom(kGenreNumber);
    if (!atom)
        atom = AddAtom(kGenreNumber);
    atom->SetAsInteger16(uint16_t(index));
}

QString TMP4Tag::GetMediaType() const
{
    const TMP4Atom* atom = FindAtom(kMediaKind);
    if (!atom || atom->GetAsInteger() < 0)
        return {};
    return MP4ValueName(MP4MediaKinds(), atom->GetAsInteger());
}

void TMP4Tag::SetMediaType(const QString& media)
{
    const int64_t value = MP4NameValue(MP4MediaKinds(), media);
    if (value >= 0)
        SetInteger8(kMediaKind, uint8_t(value));
}

QString TMP4Tag::GetPurchaseCountry() const
{
    const TMP4Atom* atom = FindAtom(kCountry);
    if (!atom || !atom->Data(0) || atom->Data(0)->Data.size() < 4)
        return {};
    const uint32_t value = atom->GetAsInteger32();
    const QString name = MP4ValueName(MP4StoreCountries(), value);
    return name.isEmpty() ? QString::number(value) : name;
}

void TMP4Tag::SetPurchaseCountry(const QString& country)
{
    int64_t value = MP4NameValue(MP4StoreCountries(), country);
    if (value < 0)
        value = country.trimmed().toUInt();   // 0 when not a number
    SetInteger32(kCountry, uint32_t(value));
}

std::vector<TMP4Cover> TMP4Tag::GetCovers() const
{
    std::vector<TMP4Cover> covers;
    for (const auto& a : Atoms)
        if (a->ID == kCover)
            for (const auto& d : a->Datas)
                if (!d->Data.isEmpty())
                    covers.push_back({d->Data, d->DataType});
    return covers;
}

void TMP4Tag::SetFirstCover(const QByteArray& data, uint32_t dataType)
{
    TMP4Atom* atom = FindAtom(kCover);
    if (!atom)
        atom = AddAtom(kCover);
    TMP4AtomData* d = atom->Data(0) ? atom->Data(0) : atom->AddData();
    d->Data = data;
    d->DataType = dataType;
}

bool TMP4Tag::DeleteCover(int index)
{
    int seen = 0;
    for (const auto& a : Atoms) {
        if (a->ID != kCover)
            continue;
        for (const auto& d : a->Datas) {
            if (d->Data.isEmpty() || seen++ != index)
                continue;
            TMP4Atom* atom = a.get();
            atom->DeleteData(d->Index);   // D is gone from here on
            if (!atom->HasData())
                atom->Delete();
            return true;
        }
    }
    return false;
}
