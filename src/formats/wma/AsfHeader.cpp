// Parsing the attribute-holding objects of an ASF header and writing the header back around them.
#include "formats/wma/AsfHeader.h"

#include "formats/toolkit/ByteOrder.h"

#include <algorithm>

namespace Asf {

QByteArray GuidFromText(const char* text)
{
    const QByteArray raw = QByteArray::fromHex(QByteArray(text).replace('-', ""));
    QByteArray out(16, '\0');
    // Data1 (4 bytes), Data2 and Data3 (2 bytes each) little-endian; the last eight as written.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16 && raw.size() == 16; ++i)
        out[i] = raw[order[i]];
    return out;
}

const QByteArray kHeaderObject = GuidFromText("75B22630-668E-11CF-A6D9-00AA0062CE6C");
const QByteArray kDataObject = GuidFromText("75B22636-668E-11CF-A6D9-00AA0062CE6C");
const QByteArray kFilePropertiesObject = GuidFromText("8CABDCA1-A947-11CF-8EE4-00C00C205365");
const QByteArray kStreamPropertiesObject = GuidFromText("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
const QByteArray kAudioMedia = GuidFromText("F8699E40-5B4D-11CF-A8FD-00805F5C442B");
const QByteArray kContentDescriptionObject = GuidFromText("75B22633-668E-11CF-A6D9-00AA0062CE6C");
const QByteArray kExtendedContentDescriptionObject = GuidFromText("D2D0A440-E307-11D2-97F0-00A0C95EA850");
const QByteArray kStreamBitratePropertiesObject = GuidFromText("7BF875CE-468D-11D1-8D82-006097C9A2B2");
const QByteArray kHeaderExtensionObject = GuidFromText("5FBF03B5-A92E-11CF-8EE3-00C00C205365");
const QByteArray kHeaderExtensionReserved = GuidFromText("ABD3D211-A9BA-11CF-8EE6-00C00C205365");
const QByteArray kMetadataObject = GuidFromText("C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA");
const QByteArray kMetadataLibraryObject = GuidFromText("44231C94-9498-49D1-A141-1D134E457054");

}   // namespace Asf

namespace {

const char* const kContentNames[5] = {"Title", "Author", "Copyright", "Description", "Rating"};

bool IsContentName(const QString& name)
{
    return std::any_of(std::begin(kContentNames), std::end(kContentNames),
                       [&](const char* n) { return name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0; });
}

QByteArray ObjectHeader(const QByteArray& guid, qint64 size)
{
    QByteArray b = guid;
    Bytes::AppendLE64(b, uint64_t(size));
    return b;
}

// Splits Data[From, To) into objects (at most Limit when Limit >= 0); false when one overruns or is too small.
bool SplitObjects(const QByteArray& data, qsizetype from, qsizetype to, qsizetype limit, std::vector<QByteArray>& out)
{
    qsizetype pos = from;
    while (pos < to && (limit < 0 || qsizetype(out.size()) < limit)) {
        if (to - pos < 24)
            return false;
        const uint64_t size = Bytes::LE64(data.constData() + pos + 16);
        if (size < 24 || size > uint64_t(to - pos))
            return false;
        out.push_back(data.mid(pos, qsizetype(size)));
        pos += qsizetype(size);
    }
    return pos == to;
}

}   // namespace

QString AsfString(const char* data, qsizetype size)
{
    QString s;
    for (qsizetype i = 0; i + 1 < size; i += 2) {
        const char16_t c = char16_t(Bytes::LE16(data + i));
        if (c == 0)
            break;
        s.append(QChar(c));
    }
    return s;
}

QByteArray AsfStringBytes(const QString& text)
{
    QByteArray b;
    b.reserve((text.size() + 1) * 2);
    for (QChar c : text)
        Bytes::AppendLE16(b, c.unicode());
    Bytes::AppendLE16(b, 0);
    return b;
}

bool TAsfHeader::Parse(const QByteArray& header)
{
    *this = TAsfHeader();
    if (header.size() < 30 || header.left(16) != Asf::kHeaderObject)
        return false;
    if (Bytes::LE64(header.constData() + 16) != uint64_t(header.size()))
        return false;
    FOriginalSize = header.size();
    const uint32_t count = Bytes::LE32(header.constData() + 24);
    FReserved = header.mid(28, 2);
    // Bytes we would not understand are never dropped: the count must cover the whole header.
    std::vector<QByteArray> objects;
    if (!SplitObjects(header, 30, header.size(), qsizetype(count), objects) || objects.size() != count)
        return false;

    for (const QByteArray& bytes : objects) {
        const QByteArray guid = bytes.left(16);
        const int index = int(FObjects.size());
        FObjects.push_back({guid, bytes});
        if (guid == Asf::kContentDescriptionObject && FSource[apContentDescription] < 0) {
            FSource[apContentDescription] = index;
            if (!ParseContentDescription(bytes))
                return false;
        } else if (guid == Asf::kExtendedContentDescriptionObject && FSource[apExtendedContent] < 0) {
            FSource[apExtendedContent] = index;
            if (!ParseExtendedContent(bytes))
                return false;
        } else if (guid == Asf::kHeaderExtensionObject && FExtensionIndex < 0) {
            FExtensionIndex = index;
            if (bytes.size() < 46)
                return false;
            FExtensionPrefix = bytes.mid(24, 18);
            const uint32_t dataSize = Bytes::LE32(bytes.constData() + 42);
            if (uint64_t(dataSize) != uint64_t(bytes.size() - 46))
                return false;
            std::vector<QByteArray> children;
            if (!SplitObjects(bytes, 46, bytes.size(), -1, children))
                return false;
            for (const QByteArray& child : children) {
                const QByteArray childGuid = child.left(16);
                const int childIndex = int(FExtensionObjects.size());
                FExtensionObjects.push_back({childGuid, child});
                if (childGuid == Asf::kMetadataObject && FSource[apMetadata] < 0) {
                    FSource[apMetadata] = childIndex;
                    if (!ParseMetadata(child, apMetadata))
                        return false;
                } else if (childGuid == Asf::kMetadataLibraryObject && FSource[apMetadataLibrary] < 0) {
                    FSource[apMetadataLibrary] = childIndex;
                    if (!ParseMetadata(child, apMetadataLibrary))
                        return false;
                }
            }
        }
    }
    return true;
}

bool TAsfHeader::ParseContentDescription(const QByteArray& object)
{
    if (object.size() < 34)
        return false;
    const char* p = object.constData();
    qsizetype pos = 34;
    for (int i = 0; i < 5; ++i) {
        const uint16_t length = Bytes::LE16(p + 24 + 2 * qsizetype(i));
        if (object.size() - pos < length)
            return false;
        if (length > 0) {
            TAsfAttribute a;
            a.Name = QLatin1String(kContentNames[i]);
            a.Value = object.mid(pos, length);
            a.Place = apContentDescription;
            FAttributes.push_back(a);
        }
        pos += length;
    }
    return true;
}

bool TAsfHeader::ParseExtendedContent(const QByteArray& object)
{
    if (object.size() < 26)
        return false;
    const char* p = object.constData();
    const qsizetype end = object.size();
    const uint16_t count = Bytes::LE16(p + 24);
    qsizetype pos = 26;
    for (uint16_t i = 0; i < count; ++i) {
        if (end - pos < 2)
            return false;
        const uint16_t nameLength = Bytes::LE16(p + pos);
        pos += 2;
        if (end - pos < qsizetype(nameLength) + 4)
            return false;
        TAsfAttribute a;
        a.Name = AsfString(p + pos, nameLength);
        a.RawName = object.mid(pos, nameLength);
        pos += nameLength;
        a.Type = Bytes::LE16(p + pos);
        const uint16_t valueLength = Bytes::LE16(p + pos + 2);
        pos += 4;
        if (end - pos < valueLength)
            return false;
        a.Value = object.mid(pos, valueLength);
        a.Place = apExtendedContent;
        pos += valueLength;
        FAttributes.push_back(a);
    }
    return true;
}

bool TAsfHeader::ParseMetadata(const QByteArray& object, TAsfPlace place)
{
    if (object.size() < 26)
        return false;
    const char* p = object.constData();
    const qsizetype end = object.size();
    const uint16_t count = Bytes::LE16(p + 24);
    qsizetype pos = 26;
    for (uint16_t i = 0; i < count; ++i) {
        if (end - pos < 12)
            return false;
        TAsfAttribute a;
        a.Language = Bytes::LE16(p + pos);
        a.Stream = Bytes::LE16(p + pos + 2);
        const uint16_t nameLength = Bytes::LE16(p + pos + 4);
        a.Type = Bytes::LE16(p + pos + 6);
        const uint32_t dataLength = Bytes::LE32(p + pos + 8);
        pos += 12;
        if (end - pos < qsizetype(nameLength) || uint64_t(end - pos - nameLength) < dataLength)
            return false;
        a.Name = AsfString(p + pos, nameLength);
        a.RawName = object.mid(pos, nameLength);
        pos += nameLength;
        a.Value = object.mid(pos, qsizetype(dataLength));
        pos += qsizetype(dataLength);
        a.Place = place;
        FAttributes.push_back(a);
    }
    return true;
}

std::vector<int> TAsfHeader::Indices(const QString& name, uint16_t stream) const
{
    std::vector<int> out;
    for (int i = 0; i < int(FAttributes.size()); ++i) {
        const TAsfAttribute& a = FAttributes[size_t(i)];
        if ((stream == 0xFFFF || a.Stream == stream) && a.Name.compare(name, Qt::CaseInsensitive) == 0)
            out.push_back(i);
    }
    return out;
}

int TAsfHeader::FirstIndex(const QString& name, uint16_t stream) const
{
    const std::vector<int> all = Indices(name, stream);
    return all.empty() ? -1 : all.front();
}

// Chooses the object an attribute goes to: the Content Description for its five texts, the Extended
// Content Description for what fits its 16-bit sizes, the Metadata Library for the rest.
void TAsfHeader::Place(TAsfAttribute& a) const
{
    const qsizetype nameBytes = (a.Name.size() + 1) * 2;
    if (a.Stream == 0 && a.Type == adtString && IsContentName(a.Name) && a.Value.size() <= 0xFFFF)
        a.Place = apContentDescription;
    else if (a.Stream == 0 && a.Type != adtGuid && a.Value.size() <= 0xFFFF && nameBytes <= 0xFFFF)
        a.Place = apExtendedContent;
    else
        a.Place = apMetadataLibrary;
}

bool TAsfHeader::Used(TAsfPlace place) const
{
    return std::any_of(FAttributes.begin(), FAttributes.end(),
                       [&](const TAsfAttribute& a) { return a.Place == place; });
}

TAsfResult TAsfHeader::Add(const QString& name, uint16_t stream, uint16_t type, const QByteArray& value)
{
    if (name.isEmpty() || (name.size() + 1) * 2 > 0xFFFF || type > adtGuid || value.size() > 0x7FFFFFFF)
        return arInvalidArgument;
    TAsfAttribute a;
    a.Name = name;
    a.Stream = stream;
    a.Type = type;
    a.Value = value;
    Place(a);
    MarkDirty(a.Place);
    FAttributes.push_back(a);
    return arOk;
}

TAsfResult TAsfHeader::Modify(int index, uint16_t type, const QByteArray& value)
{
    if (index < 0 || index >= int(FAttributes.size()))
        return arNoAttribute;
    if (type > adtGuid || value.size() > 0x7FFFFFFF)
        return arInvalidArgument;
    TAsfAttribute& a = FAttributes[size_t(index)];
    MarkDirty(a.Place);
    a.Type = type;
    a.Value = value;
    const bool fits = (a.Place == apContentDescription && type == adtString && value.size() <= 0xFFFF) ||
                      (a.Place == apExtendedContent && type != adtGuid && value.size() <= 0xFFFF) ||
                      (a.Place == apMetadata && type != adtGuid) || a.Place == apMetadataLibrary;
    if (!fits)
        Place(a);
    MarkDirty(a.Place);
    return arOk;
}

TAsfResult TAsfHeader::Delete(int index)
{
    if (index < 0 || index >= int(FAttributes.size()))
        return arNoAttribute;
    MarkDirty(FAttributes[size_t(index)].Place);
    FAttributes.erase(FAttributes.begin() + index);
    return arOk;
}

QByteArray TAsfHeader::RenderContentDescription() const
{
    QByteArray lengths;
    QByteArray strings;
    for (const char* name : kContentNames) {
        QByteArray value;
        for (const TAsfAttribute& a : FAttributes)
            if (a.Place == apContentDescription && a.Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                value = a.Value;
                break;
            }
        Bytes::AppendLE16(lengths, uint16_t(value.size()));
        strings += value;
    }
    return ObjectHeader(Asf::kContentDescriptionObject, 24 + lengths.size() + strings.size()) + lengths + strings;
}

QByteArray TAsfHeader::RenderExtendedContent() const
{
    QByteArray body;
    uint16_t count = 0;
    for (const TAsfAttribute& a : FAttributes) {
        if (a.Place != apExtendedContent)
            continue;
        const QByteArray name = a.RawName.isEmpty() ? AsfStringBytes(a.Name) : a.RawName;
        Bytes::AppendLE16(body, uint16_t(name.size()));
        body += name;
        Bytes::AppendLE16(body, a.Type);
        Bytes::AppendLE16(body, uint16_t(a.Value.size()));
        body += a.Value;
        ++count;
    }
    QByteArray out = ObjectHeader(Asf::kExtendedContentDescriptionObject, 26 + body.size());
    Bytes::AppendLE16(out, count);
    return out + body;
}

QByteArray TAsfHeader::RenderMetadata(TAsfPlace place) const
{
    QByteArray body;
    uint16_t count = 0;
    for (const TAsfAttribute& a : FAttributes) {
        if (a.Place != place)
            continue;
        const QByteArray name = a.RawName.isEmpty() ? AsfStringBytes(a.Name) : a.RawName;
        Bytes::AppendLE16(body, a.Language);
        Bytes::AppendLE16(body, a.Stream);
        Bytes::AppendLE16(body, uint16_t(name.size()));
        Bytes::AppendLE16(body, a.Type);
        Bytes::AppendLE32(body, uint32_t(a.Value.size()));
        body += name;
        body += a.Value;
        ++count;
    }
    const QByteArray& guid = place == apMetadata ? Asf::kMetadataObject : Asf::kMetadataLibraryObject;
    QByteArray out = ObjectHeader(guid, 26 + body.size());
    Bytes::AppendLE16(out, count);
    return out + body;
}

QByteArray TAsfHeader::RenderHeaderExtension() const
{
    QByteArray children;
    for (int i = 0; i < int(FExtensionObjects.size()); ++i) {
        if (i == FSource[apMetadata] && FDirty[apMetadata])
            children += RenderMetadata(apMetadata);
        else if (i == FSource[apMetadataLibrary] && FDirty[apMetadataLibrary])
            children += RenderMetadata(apMetadataLibrary);
        else
            children += FExtensionObjects[size_t(i)].Bytes;
    }
    for (TAsfPlace place : {apMetadata, apMetadataLibrary})
        if (FSource[place] < 0 && Used(place))
            children += RenderMetadata(place);
    QByteArray prefix = FExtensionPrefix;
    if (prefix.size() != 18) {
        prefix = Asf::kHeaderExtensionReserved;
        Bytes::AppendLE16(prefix, 6);
    }
    QByteArray out = ObjectHeader(Asf::kHeaderExtensionObject, 46 + children.size()) + prefix;
    Bytes::AppendLE32(out, uint32_t(children.size()));
    return out + children;
}

QByteArray TAsfHeader::Render(qint64 tailSize) const
{
    const bool extensionDirty = FDirty[apMetadata] || FDirty[apMetadataLibrary];
    std::vector<QByteArray> parts;
    int fileProperties = -1;
    for (int i = 0; i < int(FObjects.size()); ++i) {
        const TObject& o = FObjects[size_t(i)];
        if (i == FSource[apContentDescription] && FDirty[apContentDescription])
            parts.push_back(RenderContentDescription());
        else if (i == FSource[apExtendedContent] && FDirty[apExtendedContent])
            parts.push_back(RenderExtendedContent());
        else if (i == FExtensionIndex && extensionDirty)
            parts.push_back(RenderHeaderExtension());
        else
            parts.push_back(o.Bytes);
        if (o.Guid == Asf::kFilePropertiesObject && o.Bytes.size() >= 48 && fileProperties < 0)
            fileProperties = i;
    }
    if (FSource[apContentDescription] < 0 && Used(apContentDescription))
        parts.push_back(RenderContentDescription());
    if (FSource[apExtendedContent] < 0 && Used(apExtendedContent))
        parts.push_back(RenderExtendedContent());
    if (FExtensionIndex < 0 && (Used(apMetadata) || Used(apMetadataLibrary)))
        parts.push_back(RenderHeaderExtension());

    qint64 size = 30;
    for (const QByteArray& p : parts)
        size += p.size();
    if (fileProperties >= 0 && size != FOriginalSize)
        Bytes::PutLE64(parts[size_t(fileProperties)].data() + 40, uint64_t(size + tailSize));

    QByteArray out = ObjectHeader(Asf::kHeaderObject, size);
    Bytes::AppendLE32(out, uint32_t(parts.size()));
    out += FReserved.size() == 2 ? FReserved : QByteArray("\x01\x02", 2);
    for (const QByteArray& p : parts)
        out += p;
    return out;
}
