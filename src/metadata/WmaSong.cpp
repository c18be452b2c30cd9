// WMA songs: the twelve texts and the stream properties of TWMAFile2, the later fields from the other
// attributes, and the attributes as raw fields.
#include "metadata/WmaSong.h"

#include "formats/toolkit/FileReader.h"
#include "formats/wma/WMAFile2.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "platform/FileEdit.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// Where the fields after the fourteen live: the names read, in order of preference; the first is written
// when the file has none of them.
struct TLaterField {
    QString TSong::*Member;
    std::initializer_list<const char*> Names;
    uint16_t NewType = adtString;
};

const TLaterField kLaterFields[] = {
    {&TSong::Band, {"WM/AlbumArtist"}},
    {&TSong::Publisher, {"WM/Publisher"}},
    {&TSong::Disc, {"WM/PartOfSet"}},
    {&TSong::Compilation, {"WM/IsCompilation"}, adtBool},
    {&TSong::ArtistSort, {"WM/ArtistSortOrder"}},
    {&TSong::AlbumArtistSort, {"WM/AlbumArtistSortOrder"}},
    {&TSong::AlbumSort, {"WM/AlbumSortOrder"}},
    {&TSong::TitleSort, {"WM/TitleSortOrder"}},
    // TagLib keeps the date in the year's attribute.
    {&TSong::OriginalDate, {"WM/OriginalReleaseTime", "WM/OriginalReleaseYear"}},
    {&TSong::BPM, {"WM/BeatsPerMinute"}},
    {&TSong::ISRC, {"WM/ISRC"}},
    {&TSong::CatalogNumber, {"WM/CatalogNo"}},
    {&TSong::MusicBrainzRecordingId, {"MusicBrainz/Track Id"}},
    {&TSong::MusicBrainzTrackId, {"MusicBrainz/Release Track Id"}},
    {&TSong::MusicBrainzReleaseId, {"MusicBrainz/Album Id"}},
    {&TSong::MusicBrainzReleaseGroupId, {"MusicBrainz/Release Group Id"}},
    {&TSong::MusicBrainzArtistId, {"MusicBrainz/Artist Id"}},
    {&TSong::MusicBrainzAlbumArtistId, {"MusicBrainz/Album Artist Id"}},
    {&TSong::MusicBrainzDiscId, {"MusicBrainz/Disc Id"}},
    {&TSong::DiscogsReleaseId, {"DISCOGS_RELEASE_ID"}},
    {&TSong::ReplayGainTrackGain, {"ReplayGain_Track_Gain"}},
    {&TSong::ReplayGainTrackPeak, {"ReplayGain_Track_Peak"}},
    {&TSong::ReplayGainAlbumGain, {"ReplayGain_Album_Gain"}},
    {&TSong::ReplayGainAlbumPeak, {"ReplayGain_Album_Peak"}},
};

bool IsTrue(const QString& text)
{
    const QString t = text.trimmed();
    return !t.isEmpty() && t != QLatin1String("0") && t.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

// The later fields from the other attributes (TTagsData::Others); "1/2" in WM/PartOfSet gives the disc and
// its total.
void ReadLaterFields(const std::vector<TWMAText>& others, TSong& song)
{
    for (const TLaterField& f : kLaterFields) {
        QString value;
        for (const char* name : f.Names) {
            const auto named = [&](const TWMAText& t) {
                return t.Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0 && !t.Value.trimmed().isEmpty();
            };
            const auto it = std::find_if(others.begin(), others.end(), named);
            if (it == others.end())
                continue;
            value = it->Value.trimmed();
            // Several values are several attributes of the name.
            if (SeveralValuesField(f.Member)) {
                QStringList values;
                for (const TWMAText& t : others)
                    if (named(t))
                        values << t.Value.trimmed();
                value = JoinFieldValues(values);
            }
            break;
        }
        if (f.Member == &TSong::Compilation)
            value = IsTrue(value) ? QStringLiteral("1") : QString();
        song.*f.Member = value;
    }
    song.DiscTotal.clear();
    SplitNumberAndTotal(QString(song.Disc), song.Disc, song.DiscTotal);
}

// The other attributes of stream 0 as the reader lists them: those of the Extended Content Description first.
std::vector<TWMAText> OtherTexts(const TAsfHeader& header)
{
    std::vector<TWMAText> out;
    for (bool extended : {true, false})
        for (const TAsfAttribute& a : header.Attributes()) {
            if (a.Stream != 0 || a.Place == apContentDescription || (a.Place == apExtendedContent) != extended)
                continue;
            const QString text = AsfValueText(a);
            if (!text.isNull())
                out.push_back({a.Name, text});
        }
    return out;
}

// Writes the later fields that differ from what the header gives now, under the name the file already uses.
uint32_t WriteLaterFields(TAsfHeader& header, const TSong& song)
{
    TSong now;
    ReadLaterFields(OtherTexts(header), now);
    TSong wanted = song;
    SplitNumberAndTotal(song.Disc, wanted.Disc, wanted.DiscTotal);
    wanted.Compilation = IsTrue(song.Compilation) ? QStringLiteral("1") : QString();
    for (const TLaterField& f : kLaterFields) {
        QString value = (wanted.*f.Member).trimmed();
        QString current = now.*f.Member;
        if (f.Member == &TSong::Disc) {
            value = JoinNumberAndTotal(value, wanted.DiscTotal.trimmed());
            current = JoinNumberAndTotal(current, now.DiscTotal);
        }
        const bool several = SeveralValuesField(f.Member);
        if (several)
            value = JoinFieldValues(FieldValues(value));
        if (value == current)
            continue;
        QString name = QLatin1String(*f.Names.begin());
        for (const char* candidate : f.Names)
            if (header.FirstIndex(QLatin1String(candidate), 0) >= 0) {
                name = QLatin1String(candidate);
                break;
            }
        const uint32_t result = SetWMAValues(header, name,
                                             value.isEmpty() ? QStringList()
                                             : several       ? FieldValues(value)
                                                             : QStringList{value},
                                             f.NewType);
        if (result != arOk)
            return result;
        // Cleared: no other spelling may bring an old value back.
        if (value.isEmpty())
            for (const char* other : f.Names)
                if (const uint32_t r = SetWMAValues(header, QLatin1String(other), {}); r != arOk)
                    return r;
    }
    return arOk;
}

}   // namespace

TWMAFile2& SharedWMAFile()
{
    static thread_local TWMAFile2 wma;   // one per thread: several files may be written at once
    return wma;
}

void ReadWMA(const QString& fileName, TSong& song)
{
    TWMAFile2& wma = SharedWMAFile();
    wma.ReadFromFile(fileName);
    song.TrackTotal.clear();
    SplitNumberAndTotal(wma.Track, song.Track, song.TrackTotal);
    song.Title = wma.Title;
    song.Artist = wma.Artist;
    song.Album = wma.Album;
    song.Year = wma.Year;
    song.Genre = wma.Genre;
    song.Comment = wma.Comment;
    song.Composer = wma.Composer;
    song.Copyright = wma.CopyRight;
    song.URL = wma.Url;
    song.Encoder = wma.Encoder;
    song.Lyrics = wma.Lyrics;
    ReadLaterFields(wma.Others, song);

    TSongPerformance& p = song.Performance;
    p.FileSize = wma.FileSize();
    p.Duration = std::trunc(double(wma.Duration()) / 1000);   // whole seconds
    p.BitRateInt = int(wma.BitRate() / 1000);
    p.BitRate = QString::number(p.BitRateInt);
    p.SampleRate = QString::number(wma.SampleRate());
    p.Channel = QString::number(wma.Channels());
}

bool WriteWMA(const QString& fileName, const TSong& song)
{
    SetWMALastError(QString());
    const auto fail = [&](const QString& why) {
        SetLastWriteError(why.isEmpty() ? QString::fromLatin1(WMAMessages[13]) + QStringLiteral(",\r\n\r\n") + fileName
                                        : why);
        return false;
    };
    // Layout, tags and the audio copied behind a grown header all come from this one locked edit.
    TFileEdit edit(fileName);
    if (!OpenWMAEdit(edit))
        return fail(WMALastError());
    TWMAFile2& wma = SharedWMAFile();
    QString why;
    // Texts alone would make an empty or foreign file look like a song.
    if (!wma.ReadFromDevice(edit.Content(), fileName, &why))
        return fail(why);
    QString track, trackTotal = song.TrackTotal.trimmed();
    SplitNumberAndTotal(song.Track, track, trackTotal);
    wma.Track = JoinNumberAndTotal(track, trackTotal);
    wma.Title = song.Title;
    wma.Artist = song.Artist;
    wma.Album = song.Album;
    wma.Year = song.Year;
    wma.Genre = song.Genre;
    wma.Comment = song.Comment;
    wma.Composer = song.Composer;
    wma.CopyRight = song.Copyright;
    wma.Url = song.URL;
    wma.Encoder = song.Encoder;
    wma.Lyrics = song.Lyrics;
    if (!wma.SaveTagInto(edit, [&](TAsfHeader& header) { return WriteLaterFields(header, song); }))
        return fail(WMALastError());
    if (!edit.Commit())
        return fail(edit.ErrorString());
    return true;
}

namespace {

bool IsContentText(const QString& name)
{
    for (const char* text : {"Title", "Author", "Copyright", "Description"})
        if (name.compare(QLatin1String(text), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// False, with Why, for an edit the attributes of that name cannot take (binary values, several titles).
uint32_t ApplyFieldEdit(TAsfHeader& header, const TTagFieldEdit& edit, QString& why)
{
    const auto refuse = [&](const QString& reason) {
        why = QStringLiteral("%1: %2").arg(edit.Name, reason);
        return uint32_t(arInvalidArgument);
    };
    QStringList values;
    for (const QString& v : edit.Values)
        if (!v.isEmpty())
            values << v;
    if (edit.Name.trimmed().isEmpty())
        return refuse(QStringLiteral("an attribute needs a name"));
    for (int i : header.Indices(edit.Name, 0))
        if (!values.isEmpty() && AsfValueText(header.Attributes()[size_t(i)]).isNull())
            return refuse(QStringLiteral("the attribute holds binary data"));
    if (IsContentText(edit.Name)) {
        if (values.size() > 1)
            return refuse(QStringLiteral("the attribute holds one value"));
        // Spelled as the Content Description has it, so that the text goes there.
        QString name = edit.Name.toLower();
        name[0] = name[0].toUpper();
        return SetWMATextAttribute(header, name, values.value(0));
    }
    return SetWMAValues(header, edit.Name, values);
}

}   // namespace

bool ReadWMAFields(const QString& fileName, TTagFields& fields)
{
    fields.clear();
    TFileSource file(fileName);
    QByteArray bytes;
    QString why;
    if (!file.OpenForReading()) {
        SetLastWriteError(file.errorString());
        return false;
    }
    TAsfHeader header;
    if (!ReadAsfHeader(file, bytes, &why) || !header.Parse(bytes)) {
        SetLastWriteError(why.isEmpty() ? QStringLiteral("the ASF header is damaged") : why);
        return false;
    }
    // In the order a reader meets them: the Content Description, the Extended Content Description, then the
    // metadata objects (where further values of a name live).
    for (TAsfPlace place : {apContentDescription, apExtendedContent, apMetadata, apMetadataLibrary})
        for (const TAsfAttribute& a : header.Attributes()) {
            const QString text = a.Stream == 0 && a.Place == place ? AsfValueText(a) : QString();
            if (!text.isEmpty())
                fields.push_back({a.Name, text});
        }
    return true;
}

bool WriteWMAFields(const QString& fileName, const TTagFieldEdits& edits)
{
    SetWMALastError(QString());
    TFileEdit edit(fileName);
    QString why;
    const auto fail = [&](const QString& text) {
        SetLastWriteError(text.isEmpty() ? QString::fromLatin1(WMAMessages[13]) + QStringLiteral(",\r\n\r\n") + fileName
                                         : text);
        return false;
    };
    if (!OpenWMAEdit(edit))
        return fail(WMALastError());
    // Attributes alone would make an empty or foreign file look like a song.
    TWMAProperty property;
    if (!ReadWMAPropertyFromDevice(edit.Content(), property, &why))
        return fail(why);
    TWMAEditor editor;
    if (!editor.Open(edit))
        return fail(WMALastError());
    for (const TTagFieldEdit& e : edits) {
        const uint32_t result = ApplyFieldEdit(editor.Header(), e, why);
        if (result != arOk)
            return fail(why.isEmpty() ? WMAErrorText(result) : why);
    }
    if (!editor.Flush())
        return fail(WMALastError());
    if (!edit.Commit())
        return fail(edit.ErrorString());
    return true;
}

void RegisterWmaSong()
{
    TSongFormat format;
    format.Extensions = {QStringLiteral(".wma")};
    format.Read = ReadWMA;
    format.Write = WriteWMA;
    format.ReadFields = ReadWMAFields;
    format.WriteFields = WriteWMAFields;
    RegisterSongFormat(format);
}
