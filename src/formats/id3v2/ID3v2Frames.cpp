// The contents of ID3v2 frames: text, comments and lyrics, pictures, links, user texts, counters and the
// rarer binary frames, each read from and written to one frame's data.
#include "formats/id3v2/ID3v2Tag.h"

#include "formats/id3v2/ID3v2Text.h"
#include "formats/toolkit/ByteOrder.h"
#include "platform/CodePage.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

namespace {

QByteArray Lang(const TLanguageID& l) { return QByteArray(l.data(), 3); }
QByteArray Byte(uint8_t b) { return QByteArray(1, char(b)); }

// The 10-byte extended-precision number of SEBR, little-endian as the x87 stores it.
QByteArray Extended80(double v)
{
    QByteArray out(10, '\0');
    if (v == 0 || !std::isfinite(v))
        return out;
    int e = 0;
    const double m = std::frexp(std::fabs(v), &e);   // v = m * 2^e, 0.5 <= m < 1
    const uint64_t mantissa = uint64_t(std::ldexp(m, 64));
    const uint16_t exponent = uint16_t(((e - 1 + 16383) & 0x7FFF) | (v < 0 ? 0x8000 : 0));
    Bytes::PutLE64(out.data(), mantissa);
    Bytes::PutLE16(out.data() + 8, exponent);
    return out;
}

double FromExtended80(const char* p)
{
    const uint64_t mantissa = Bytes::LE64(p);
    const uint16_t se = Bytes::LE16(p + 8);
    if (mantissa == 0)
        return 0;
    const int exponent = int(se & 0x7FFF) - 16383 - 63;
    const double v = std::ldexp(double(mantissa), exponent);
    return se & 0x8000 ? -v : v;
}

double ParseTildeNumber(const QByteArray& text)
{
    if (!text.startsWith('~'))
        return 0;
    bool ok = false;
    const double v = text.mid(1).trimmed().toDouble(&ok);
    return ok ? v : 0;
}

constexpr uint8_t kSampleCacheVersion = 1;

// The three encodings a setter writes in, and how: a description always ends in its terminator, a frame's
// last string only in UTF-16.
enum TWriteEncoding { weNative, weUnicode, weUTF8 };

struct TWriteEncodingForm {
    uint8_t EncodingByte;
    bool LastTerminated;
};

constexpr TWriteEncodingForm kWriteEncodings[] = {
    {0, false},   // weNative: the 8-bit code page
    {1, true},    // weUnicode: UTF-16 with mark
    {3, false},   // weUTF8
};

QByteArray EncodingByte(TWriteEncoding e) { return Byte(kWriteEncodings[e].EncodingByte); }

QByteArray Encoded(TWriteEncoding e, const QString& text, bool terminate)
{
    switch (e) {
    case weUnicode: return Utf16WithMark(text, terminate);
    case weUTF8: return terminate ? text.toUtf8() + Byte(0) : text.toUtf8();
    case weNative: break;
    }
    return terminate ? UnicodeToAnsi(text) + Byte(0) : UnicodeToAnsi(text);
}

QByteArray Description(TWriteEncoding e, const QString& text) { return Encoded(e, text, true); }
QByteArray LastText(TWriteEncoding e, const QString& text)
{
    return Encoded(e, text, kWriteEncodings[e].LastTerminated);
}

QByteArray TextData(TWriteEncoding e, const QString& text) { return EncodingByte(e) + LastText(e, text); }

QByteArray ContentData(TWriteEncoding e, const QString& content, const TLanguageID& languageID,
                       const QString& description)
{
    return EncodingByte(e) + Lang(languageID) + Description(e, description) + LastText(e, content);
}

QByteArray UserURLData(TWriteEncoding e, const QByteArray& url, const QString& description)
{
    return EncodingByte(e) + Description(e, description) + url;
}

QByteArray UserTextData(TWriteEncoding e, const QString& description, const QString& text)
{
    return EncodingByte(e) + Description(e, description) + LastText(e, text);
}

// UTF-16 values after one byte-order mark, each with its terminator.
QByteArray Utf16Values(const QStringList& values)
{
    QByteArray d("\xFF\xFE", 2);
    for (const QString& value : values)
        d += Utf16LE(value);
    return d;
}

// Strings read one after another from frame data that starts with its encoding byte at From.
class TEncodedStrings {
public:
    TEncodedStrings(const QByteArray& data, qsizetype from)
        : FData(data), FEncoding(uint8_t(data[from])), FPos(from + 1), FBigEndian(FEncoding == 2)
    {
    }
    bool Valid() const { return FEncoding <= 3; }
    bool AtEnd() const { return FPos >= FData.size(); }
    void Skip(qsizetype bytes) { FPos += bytes; }
    QString Next() { return DecodeID3String(FEncoding, FData.constData(), FData.size(), FPos, FBigEndian); }
    // The rest as the values of a text frame.
    QString Values() const { return DecodeID3TextValues(FEncoding, FData.constData(), FData.size(), FPos); }
    QStringList ValueList() const { return DecodeID3TextValueList(FEncoding, FData.constData(), FData.size(), FPos); }
    QByteArray Rest() const { return FData.mid(FPos); }

private:
    const QByteArray& FData;
    uint8_t FEncoding;
    qsizetype FPos;
    bool FBigEndian;
};

// The strings after the description at the start of a frame's data, which Description receives; none when
// there is no data or its encoding is unknown.
std::optional<TEncodedStrings> AfterDescription(const QByteArray* data, QString& description)
{
    description.clear();
    if (!data)
        return std::nullopt;
    TEncodedStrings s(*data, 0);
    if (!s.Valid())
        return std::nullopt;
    description = s.Next();
    return s;
}

QByteArray UpToZero(const QByteArray& d)
{
    const qsizetype zero = d.indexOf('\0');
    return zero < 0 ? d : d.left(zero);
}

// The first frame of that ID whose index Match accepts, or -1.
template <class TMatch>
int FindFrame(const TID3v2Tag& tag, const TFrameID& id, TMatch match)
{
    for (int i = 0; i < tag.FrameCount(); ++i)
        if (tag.Frame(i).ID == id && match(i))
            return i;
    return -1;
}

// The first frame of that ID whose key (a description, an owner), as Read gives it with the frame's value, is
// Key; Value receives that frame's value and is left alone when there is none.
template <class TValue, class TRead>
int FindByKey(const TID3v2Tag& tag, const TFrameID& id, const QString& key, Qt::CaseSensitivity cs, TValue& value,
              TRead read)
{
    return FindFrame(tag, id, [&](int i) {
        QString k;
        TValue v = read(i, k);
        if (k.compare(key, cs) != 0)
            return false;
        value = v;
        return true;
    });
}

int FoundOrAdded(TID3v2Tag& tag, int found, const char* frameID) { return found >= 0 ? found : tag.AddFrame(frameID); }

}   // namespace

int TID3v2Tag::IndexForWrite(const TFrameIDArg& frameID)
{
    const int i = FrameExists(frameID);
    return i >= 0 ? i : AddFrame(frameID);
}

bool TID3v2Tag::WriteData(int frameIndex, const QByteArray& data)
{
    if (!InList(frameIndex))
        return false;
    TID3v2Frame& f = Frame(frameIndex);
    f.Stream = data;
    f.Compressed = f.Encrypted = f.Unsynchronised = f.DataLengthIndicator = false;
    f.DataLengthIndicatorValue = 0;
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Getters

QString TID3v2Tag::GetUnicodeText(int frameIndex, bool returnNativeText) const
{
    if (!ValidIndex(frameIndex))
        return {};
    const QByteArray& d = Frame(frameIndex).Stream;
    uint8_t encoding = uint8_t(d[0]);
    qsizetype pos = 1;
    if (encoding > 3) {
        encoding = 0;
        pos = 0;
    }
    return DecodeID3TextValues(encoding, d.constData(), d.size(), pos, returnNativeText);
}

QString TID3v2Tag::GetUnicodeText(const TFrameIDArg& frameID, bool returnNativeText) const
{
    return GetUnicodeText(FrameExists(frameID), returnNativeText);
}

bool TID3v2Tag::GetUnicodeTextMultiple(int frameIndex, QStringList& list) const
{
    list.clear();
    const QString text = GetUnicodeText(frameIndex);
    if (!text.isEmpty())
        list = text.split(QStringLiteral("\r\n"));
    return !list.isEmpty();
}

bool TID3v2Tag::GetUnicodeTextMultiple(const TFrameIDArg& frameID, QStringList& list) const
{
    return GetUnicodeTextMultiple(FrameExists(frameID), list);
}

QStringList TID3v2Tag::GetUnicodeTextValues(int frameIndex) const
{
    if (!ValidIndex(frameIndex))
        return {};
    const QByteArray& d = Frame(frameIndex).Stream;
    if (uint8_t(d[0]) > 3)
        return DecodeID3TextValueList(0, d.constData(), d.size(), 0);
    return TEncodedStrings(d, 0).ValueList();
}

QString TID3v2Tag::GetUnicodeContent(int frameIndex, TLanguageID& languageID, QString& description) const
{
    languageID = TLanguageID{};
    description.clear();
    if (!ValidIndex(frameIndex))
        return {};
    const QByteArray& d = Frame(frameIndex).Stream;
    TEncodedStrings s(d, 0);
    if (!s.Valid() || d.size() < 4)
        return {};
    std::memcpy(languageID.data(), d.constData() + 1, 3);
    s.Skip(3);
    description = s.Next();
    return s.Next();
}

QString TID3v2Tag::GetUnicodeContent(const TFrameIDArg& frameID, TLanguageID& languageID, QString& description) const
{
    return GetUnicodeContent(FrameExists(frameID), languageID, description);
}

QString TID3v2Tag::GetUnicodeComment(int frameIndex, TLanguageID& l, QString& d) const
{
    return GetUnicodeContent(frameIndex, l, d);
}
QString TID3v2Tag::GetUnicodeComment(const TFrameIDArg& id, TLanguageID& l, QString& d) const
{
    return GetUnicodeContent(id, l, d);
}
QString TID3v2Tag::GetUnicodeLyrics(int frameIndex, TLanguageID& l, QString& d) const
{
    return GetUnicodeContent(frameIndex, l, d);
}
QString TID3v2Tag::GetUnicodeLyrics(const TFrameIDArg& id, TLanguageID& l, QString& d) const
{
    return GetUnicodeContent(id, l, d);
}

bool TID3v2Tag::GetUnicodeCoverPictureInfo(int frameIndex, QByteArray& mimeType, QString& description,
                                           int& coverType) const
{
    QByteArray picture;
    return GetUnicodeCoverPictureStream(frameIndex, picture, mimeType, description, coverType);
}

bool TID3v2Tag::GetUnicodeCoverPictureStream(int frameIndex, QByteArray& picture, QByteArray& mimeType,
                                             QString& description, int& coverType) const
{
    picture.clear();
    mimeType.clear();
    description.clear();
    coverType = 0;
    if (!ValidIndex(frameIndex))
        return false;
    const QByteArray& d = Frame(frameIndex).Stream;
    const uint8_t encoding = uint8_t(d[0]);
    qsizetype pos = 1;
    const qsizetype zero = d.indexOf('\0', pos);
    mimeType = d.mid(pos, (zero < 0 ? d.size() : zero) - pos);
    pos = zero < 0 ? d.size() : zero + 1;
    if (pos < d.size())
        coverType = uint8_t(d[pos++]);
    bool big = encoding == 2;
    description = DecodeID3String(encoding > 3 ? 0 : encoding, d.constData(), d.size(), pos, big);
    picture = d.mid(pos);
    return true;
}

QByteArray TID3v2Tag::GetURL(int frameIndex) const
{
    if (!ValidIndex(frameIndex))
        return {};
    return UpToZero(Frame(frameIndex).Stream);
}

QByteArray TID3v2Tag::GetURL(const TFrameIDArg& frameID) const { return GetURL(FrameExists(frameID)); }

QByteArray TID3v2Tag::GetUnicodeUserDefinedURLLink(int frameIndex, QString& description) const
{
    const auto s = AfterDescription(ValidIndex(frameIndex) ? &Frame(frameIndex).Stream : nullptr, description);
    return s ? UpToZero(s->Rest()) : QByteArray();
}

QByteArray TID3v2Tag::GetUnicodeUserDefinedURLLink(const TFrameIDArg& frameID, QString& description) const
{
    return GetUnicodeUserDefinedURLLink(FrameExists(frameID), description);
}

QString TID3v2Tag::GetUnicodeUserDefinedTextInformation(int frameIndex, QString& description) const
{
    const auto s = AfterDescription(ValidIndex(frameIndex) ? &Frame(frameIndex).Stream : nullptr, description);
    return s ? s->Values() : QString();
}

bool TID3v2Tag::GetUnicodeUserDefinedTextInformationMultiple(int frameIndex, QString& description,
                                                             QStringList& list) const
{
    list.clear();
    const QString text = GetUnicodeUserDefinedTextInformation(frameIndex, description);
    if (!text.isEmpty())
        list = text.split(QStringLiteral("\r\n"));
    return !list.isEmpty();
}

QStringList TID3v2Tag::GetUnicodeUserDefinedTextValues(int frameIndex, QString& description) const
{
    const auto s = AfterDescription(ValidIndex(frameIndex) ? &Frame(frameIndex).Stream : nullptr, description);
    return s ? s->ValueList() : QStringList();
}

QDateTime TID3v2Tag::GetTime(int frameIndex) const
{
    const QString t = GetUnicodeText(frameIndex);
    auto part = [&](int from, int length) {
        bool ok = false;
        const int v = t.mid(from, length).toInt(&ok);
        return ok ? v : 0;
    };
    int year = part(0, 4), month = part(5, 2), day = part(8, 2);
    const int hour = part(11, 2), minute = part(14, 2), second = part(17, 2);
    if (year == 0)
        year = 2000;
    if (month == 0)
        month = 1;
    if (day == 0)
        day = 1;
    QDate date(year, month, day);
    if (!date.isValid())
        date = QDate(year, std::clamp(month, 1, 12), 1);
    QTime time(hour, minute, second);
    if (!time.isValid())
        time = QTime(0, 0);
    return QDateTime(date, time);
}

QDateTime TID3v2Tag::GetTime(const TFrameIDArg& frameID) const { return GetTime(FrameExists(frameID)); }

uint32_t TID3v2Tag::GetPlayCount(int frameIndex) const
{
    if (!ValidIndex(frameIndex))
        return 0;
    uint32_t v = 0;
    for (const char c : Frame(frameIndex).Stream)
        v = v << 8 | uint8_t(c);
    return v;
}

uint32_t TID3v2Tag::GetPlayCount(const TFrameIDArg& frameID) const { return GetPlayCount(FrameExists(frameID)); }

bool TID3v2Tag::GetPopularimeter(int frameIndex, QByteArray& email, uint8_t& rating, uint32_t& playCounter) const
{
    email.clear();
    rating = 0;
    playCounter = 0;
    if (!ValidIndex(frameIndex))
        return false;
    const QByteArray& d = Frame(frameIndex).Stream;
    const qsizetype zero = d.indexOf('\0');
    if (zero < 0) {
        email = d;
        return true;
    }
    email = d.left(zero);
    qsizetype pos = zero + 1;
    if (pos < d.size())
        rating = uint8_t(d[pos++]);
    for (; pos < d.size(); ++pos)
        playCounter = playCounter << 8 | uint8_t(d[pos]);
    return true;
}

QByteArray TID3v2Tag::GetUFID(int frameIndex, QByteArray& ownerIdentifier) const
{
    ownerIdentifier.clear();
    if (!ValidIndex(frameIndex))
        return {};
    const QByteArray& d = Frame(frameIndex).Stream;
    const qsizetype zero = d.indexOf('\0');
    if (zero < 0) {
        ownerIdentifier = d;
        return {};
    }
    ownerIdentifier = d.left(zero);
    return d.mid(zero + 1);
}

bool TID3v2Tag::GetUnicodeListFrame(int frameIndex, QStringList& list) const
{
    list.clear();
    if (!ValidIndex(frameIndex))
        return false;
    TEncodedStrings s(Frame(frameIndex).Stream, 0);
    if (!s.Valid())
        return false;
    while (!s.AtEnd()) {
        const QString name = s.Next();
        list << name + QLatin1Char('=') + s.Next();
    }
    return !list.isEmpty();
}

bool TID3v2Tag::GetUnicodeListFrame(const TFrameIDArg& frameID, QStringList& list) const
{
    return GetUnicodeListFrame(FrameExists(frameID), list);
}

double TID3v2Tag::GetSEBR(int frameIndex) const
{
    if (!ValidIndex(frameIndex))
        return 0;
    const QByteArray& d = Frame(frameIndex).Stream;
    const double stored = d.size() >= 10 ? FromExtended80(d.constData()) : 0;
    return stored != 0 ? stored : ParseTildeNumber(GetSEBRString(frameIndex));
}

QByteArray TID3v2Tag::GetSEBRString(int frameIndex) const
{
    if (!ValidIndex(frameIndex))
        return {};
    return Frame(frameIndex).Stream.mid(10);
}

int64_t TID3v2Tag::GetSEFC(int frameIndex) const { return GetUnicodeText(frameIndex).toLongLong(); }

bool TID3v2Tag::GetAlbumColors(int frameIndex, uint32_t& titleColor, uint32_t& textColor) const
{
    titleColor = textColor = 0;
    if (!ValidIndex(frameIndex) || Frame(frameIndex).Stream.size() < 8)
        return false;
    titleColor = Bytes::LE32(Frame(frameIndex).Stream.constData());
    textColor = Bytes::LE32(Frame(frameIndex).Stream.constData() + 4);
    return true;
}

TID3v2SampleCache TID3v2Tag::GetSampleCache(int frameIndex, bool forceDecompression, uint8_t& version,
                                            uint32_t& channels)
{
    version = 0;
    channels = 0;
    if (!ValidIndex(frameIndex))
        return {};
    TID3v2Frame& f = Frame(frameIndex);
    if (f.Unsynchronised)
        f.RemoveUnsynchronisation();
    if ((f.Compressed || forceDecompression) && !f.DeCompress() && f.Compressed)
        return {};
    const QByteArray& d = f.Stream;
    if (d.size() < 9 || Bytes::BE32(d.constData()) != 0x55555555u)
        return d;
    version = uint8_t(d[4]);
    qsizetype pos = 5;
    const uint32_t headerLength = Bytes::LE32(d.constData() + pos);
    pos += 4;
    if (version == kSampleCacheVersion && headerLength > 3 && qint64(pos) + headerLength <= d.size()) {
        channels = Bytes::LE32(d.constData() + pos);
        pos += qsizetype(headerLength);
    }
    return d.mid(pos);
}

// ---------------------------------------------------------------------------------------------------------
// Setters

bool TID3v2Tag::SetUnicodeText(int frameIndex, const QString& text)
{
    return WriteData(frameIndex, TextData(weUnicode, text));
}

bool TID3v2Tag::SetUnicodeText(const TFrameIDArg& id, const QString& text)
{
    return SetUnicodeText(IndexForWrite(id), text);
}

bool TID3v2Tag::SetUnicodeTextMultiple(int frameIndex, const QStringList& list)
{
    return WriteData(frameIndex, EncodingByte(weUnicode) + Utf16Values(list));
}

bool TID3v2Tag::SetUnicodeTextMultiple(const TFrameIDArg& id, const QStringList& list)
{
    return SetUnicodeTextMultiple(IndexForWrite(id), list);
}

bool TID3v2Tag::SetText(int frameIndex, const QString& text) { return WriteData(frameIndex, TextData(weNative, text)); }

bool TID3v2Tag::SetText(const TFrameIDArg& id, const QString& text) { return SetText(IndexForWrite(id), text); }

bool TID3v2Tag::SetUTF8Text(int frameIndex, const QString& text)
{
    return WriteData(frameIndex, TextData(weUTF8, text));
}

bool TID3v2Tag::SetUTF8Text(const TFrameIDArg& id, const QString& text) { return SetUTF8Text(IndexForWrite(id), text); }

bool TID3v2Tag::SetRawText(int frameIndex, const QByteArray& text) { return WriteData(frameIndex, text); }

bool TID3v2Tag::SetRawText(const TFrameIDArg& id, const QByteArray& text)
{
    return SetRawText(IndexForWrite(id), text);
}

bool TID3v2Tag::SetUnicodeContent(int frameIndex, const QString& content, const TLanguageID& languageID,
                                  const QString& description)
{
    return WriteData(frameIndex, ContentData(weUnicode, content, languageID, description));
}

bool TID3v2Tag::SetUnicodeContent(const TFrameIDArg& id, const QString& content, const TLanguageID& languageID,
                                  const QString& description)
{
    return SetUnicodeContent(IndexForWrite(id), content, languageID, description);
}

bool TID3v2Tag::SetUnicodeComment(int frameIndex, const QString& c, const TLanguageID& l, const QString& d)
{
    return SetUnicodeContent(frameIndex, c, l, d);
}
bool TID3v2Tag::SetUnicodeComment(const TFrameIDArg& id, const QString& c, const TLanguageID& l, const QString& d)
{
    return SetUnicodeContent(id, c, l, d);
}
bool TID3v2Tag::SetUnicodeLyrics(int frameIndex, const QString& lyrics, const TLanguageID& l, const QString& d)
{
    return SetUnicodeContent(frameIndex, lyrics, l, d);
}
bool TID3v2Tag::SetUnicodeLyrics(const TFrameIDArg& id, const QString& lyrics, const TLanguageID& l, const QString& d)
{
    return SetUnicodeContent(id, lyrics, l, d);
}

bool TID3v2Tag::SetContent(int frameIndex, const QString& content, const TLanguageID& languageID,
                           const QString& description)
{
    return WriteData(frameIndex, ContentData(weNative, content, languageID, description));
}

bool TID3v2Tag::SetUTF8Content(int frameIndex, const QString& content, const TLanguageID& languageID,
                               const QString& description)
{
    return WriteData(frameIndex, ContentData(weUTF8, content, languageID, description));
}

bool TID3v2Tag::SetUnicodeCoverPictureFromStream(int frameIndex, const QString& description, const QByteArray& picture,
                                                 const QByteArray& mimeType, int coverType)
{
    return WriteData(frameIndex, EncodingByte(weUnicode) + mimeType + Byte(0) + Byte(uint8_t(coverType)) +
                                     Description(weUnicode, description) + picture);
}

bool TID3v2Tag::SetURL(int frameIndex, const QByteArray& url) { return WriteData(frameIndex, url); }

bool TID3v2Tag::SetURL(const TFrameIDArg& id, const QByteArray& url) { return SetURL(IndexForWrite(id), url); }

bool TID3v2Tag::SetUnicodeUserDefinedURLLink(int frameIndex, const QByteArray& url, const QString& description)
{
    return WriteData(frameIndex, UserURLData(weUnicode, url, description));
}

bool TID3v2Tag::SetUnicodeUserDefinedURLLink(const TFrameIDArg& id, const QByteArray& url, const QString& description)
{
    return SetUnicodeUserDefinedURLLink(IndexForWrite(id), url, description);
}

bool TID3v2Tag::SetUserDefinedURLLink(int frameIndex, const QByteArray& url, const QString& description)
{
    return WriteData(frameIndex, UserURLData(weNative, url, description));
}

bool TID3v2Tag::SetUTF8UserDefinedURLLink(int frameIndex, const QByteArray& url, const QString& description)
{
    return WriteData(frameIndex, UserURLData(weUTF8, url, description));
}

bool TID3v2Tag::SetUnicodeUserDefinedTextInformation(int frameIndex, const QString& description, const QString& text)
{
    return WriteData(frameIndex, UserTextData(weUnicode, description, text));
}

bool TID3v2Tag::SetUnicodeUserDefinedTextInformationMultiple(int frameIndex, const QString& description,
                                                             const QStringList& list)
{
    return WriteData(frameIndex, EncodingByte(weUnicode) + Description(weUnicode, description) + Utf16Values(list));
}

bool TID3v2Tag::SetUserDefinedTextInformation(int frameIndex, const QString& description, const QString& text)
{
    return WriteData(frameIndex, UserTextData(weNative, description, text));
}

bool TID3v2Tag::SetUTF8UserDefinedTextInformation(int frameIndex, const QString& description, const QString& text)
{
    return WriteData(frameIndex, UserTextData(weUTF8, description, text));
}

bool TID3v2Tag::SetUnicodeListFrame(int frameIndex, const QStringList& list)
{
    QStringList values;
    for (const QString& entry : list) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        values << (eq < 0 ? entry : entry.left(eq)) << (eq < 0 ? QString() : entry.mid(eq + 1));
    }
    return WriteData(frameIndex, EncodingByte(weUnicode) + Utf16Values(values));
}

bool TID3v2Tag::SetUnicodeListFrame(const TFrameIDArg& id, const QStringList& list)
{
    return SetUnicodeListFrame(IndexForWrite(id), list);
}

bool TID3v2Tag::SetTime(int frameIndex, const QDateTime& time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    QString year = QString::number(d.year());
    if (year.size() == 1)
        year.prepend(QLatin1Char('0'));
    const QString text = QStringLiteral("%1-%2-%3T%4:%5:%6")
                             .arg(year)
                             .arg(d.month(), 2, 10, QLatin1Char('0'))
                             .arg(d.day(), 2, 10, QLatin1Char('0'))
                             .arg(t.hour(), 2, 10, QLatin1Char('0'))
                             .arg(t.minute(), 2, 10, QLatin1Char('0'))
                             .arg(t.second(), 2, 10, QLatin1Char('0'));
    return WriteData(frameIndex, Byte(0) + text.toLatin1());
}

bool TID3v2Tag::SetTime(const TFrameIDArg& id, const QDateTime& time) { return SetTime(IndexForWrite(id), time); }

bool TID3v2Tag::SetTLEN(int frameIndex, uint32_t milliseconds)
{
    return WriteData(frameIndex, Byte(0) + QByteArray::number(milliseconds));
}

bool TID3v2Tag::SetTLEN(const TFrameIDArg& id, uint32_t milliseconds)
{
    return SetTLEN(IndexForWrite(id), milliseconds);
}

bool TID3v2Tag::SetPlayCount(int frameIndex, uint32_t count)
{
    QByteArray d;
    Bytes::AppendBE32(d, count);
    return WriteData(frameIndex, d);
}

bool TID3v2Tag::SetPlayCount(const TFrameIDArg& id, uint32_t count) { return SetPlayCount(IndexForWrite(id), count); }

bool TID3v2Tag::SetPopularimeter(int frameIndex, const QByteArray& email, uint8_t rating, uint32_t playCounter)
{
    QByteArray d = email + Byte(0) + Byte(rating);
    if (playCounter != 0)
        Bytes::AppendBE32(d, playCounter);
    return WriteData(frameIndex, d);
}

bool TID3v2Tag::SetUFID(int frameIndex, const QByteArray& ownerIdentifier, const QByteArray& identifier)
{
    return WriteData(frameIndex, ownerIdentifier + Byte(0) + identifier);
}

bool TID3v2Tag::SetSEBR(int frameIndex, const QByteArray& bitRateText)
{
    return WriteData(frameIndex, Extended80(ParseTildeNumber(bitRateText)) + bitRateText);
}

bool TID3v2Tag::SetSEFC(int frameIndex, int64_t count)
{
    return WriteData(frameIndex, Byte(0) + QByteArray::number(qlonglong(count)));
}

bool TID3v2Tag::SetAlbumColors(int frameIndex, uint32_t titleColor, uint32_t textColor)
{
    QByteArray d;
    Bytes::AppendLE32(d, titleColor);
    Bytes::AppendLE32(d, textColor);
    return WriteData(frameIndex, d);
}

bool TID3v2Tag::SetSampleCache(int frameIndex, const TID3v2SampleCache& samples, uint8_t version, uint32_t channels)
{
    QByteArray d("\x55\x55\x55\x55", 4);
    d += Byte(version);
    Bytes::AppendLE32(d, 4);
    Bytes::AppendLE32(d, channels);
    d += samples;
    return WriteData(frameIndex, d) && Frame(frameIndex).Compress();
}

// ---------------------------------------------------------------------------------------------------------
// Finding frames by description

int TID3v2Tag::FindUnicodeCommentByDescription(const QString& description, TLanguageID& languageID,
                                               QString& comment) const
{
    std::pair<TLanguageID, QString> found;
    const int i =
        FindByKey(*this, MakeFrameID("COMM"), description, Qt::CaseInsensitive, found, [this](int f, QString& d) {
            std::pair<TLanguageID, QString> c;
            c.second = GetUnicodeComment(f, c.first, d);
            return c;
        });
    if (i >= 0)
        std::tie(languageID, comment) = found;
    return i;
}

bool TID3v2Tag::SetUnicodeCommentByDescription(const QString& description, const TLanguageID& languageID,
                                               const QString& comment)
{
    TLanguageID l;
    QString c;
    const int i = FoundOrAdded(*this, FindUnicodeCommentByDescription(description, l, c), "COMM");
    return SetUnicodeComment(i, comment, languageID, description);
}

int TID3v2Tag::FindUnicodeUserDefinedURLLinkByDescription(const QString& description, QByteArray& url) const
{
    return FindByKey(*this, MakeFrameID("WXXX"), description, Qt::CaseSensitive, url,
                     [this](int f, QString& d) { return GetUnicodeUserDefinedURLLink(f, d); });
}

bool TID3v2Tag::SetUnicodeUserDefinedURLLinkByDescription(const QString& description, const QByteArray& url)
{
    QByteArray u;
    const int i = FoundOrAdded(*this, FindUnicodeUserDefinedURLLinkByDescription(description, u), "WXXX");
    return SetUnicodeUserDefinedURLLink(i, url, description);
}

int TID3v2Tag::FindTXXXByDescription(const QString& description, QString& text) const
{
    return FindByKey(*this, MakeFrameID("TXXX"), description, Qt::CaseInsensitive, text,
                     [this](int f, QString& d) { return GetUnicodeUserDefinedTextInformation(f, d); });
}

int TID3v2Tag::FindTXXXByDescriptionMultiple(const QString& description, QStringList& list) const
{
    QString text;
    list.clear();
    const int i = FindTXXXByDescription(description, text);
    if (i >= 0 && !text.isEmpty())
        list = text.split(QStringLiteral("\r\n"));
    return i;
}

bool TID3v2Tag::SetUnicodeTXXXByDescription(const QString& description, const QString& text)
{
    QString t;
    const int i = FoundOrAdded(*this, FindTXXXByDescription(description, t), "TXXX");
    return SetUnicodeUserDefinedTextInformation(i, description, text);
}

bool TID3v2Tag::SetUnicodeTXXXByDescriptionMultiple(const QString& description, const QStringList& list)
{
    QString t;
    const int i = FoundOrAdded(*this, FindTXXXByDescription(description, t), "TXXX");
    return SetUnicodeUserDefinedTextInformationMultiple(i, description, list);
}

int TID3v2Tag::FindCustomFrame(const TFrameIDArg& frameID, const QString& description) const
{
    QString text;
    return FindByKey(*this, frameID.ID, description, Qt::CaseSensitive, text,
                     [this](int f, QString& d) { return GetUnicodeUserDefinedTextInformation(f, d); });
}

int TID3v2Tag::FindPopularimeter(const QByteArray& email, uint8_t& rating, uint32_t& playCounter) const
{
    rating = 0;
    playCounter = 0;
    return FindFrame(*this, MakeFrameID("POPM"), [&](int i) {
        QByteArray e;
        uint8_t r = 0;
        uint32_t c = 0;
        if (!GetPopularimeter(i, e, r, c) || e != email)
            return false;
        rating = r;
        playCounter = c;
        return true;
    });
}

bool TID3v2Tag::SetPopularimeterByEmail(const QByteArray& email, uint8_t rating, uint32_t playCounter)
{
    uint8_t r;
    uint32_t c;
    const int i = FoundOrAdded(*this, FindPopularimeter(email, r, c), "POPM");
    return SetPopularimeter(i, email, rating, playCounter);
}

int TID3v2Tag::FindUFIDByOwnerIdentifier(const QByteArray& ownerIdentifier, QByteArray& identifier) const
{
    return FindByKey(*this, MakeFrameID("UFID"), QString::fromLatin1(ownerIdentifier), Qt::CaseInsensitive, identifier,
                     [this](int f, QString& owner) {
                         QByteArray o;
                         QByteArray ident = GetUFID(f, o);
                         owner = QString::fromLatin1(o);
                         return ident;
                     });
}

bool TID3v2Tag::SetUFIDByOwnerIdentifier(const QByteArray& ownerIdentifier, const QByteArray& identifier)
{
    QByteArray ident;
    const int i = FoundOrAdded(*this, FindUFIDByOwnerIdentifier(ownerIdentifier, ident), "UFID");
    return SetUFID(i, ownerIdentifier, identifier);
}
