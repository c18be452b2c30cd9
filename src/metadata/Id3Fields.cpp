#include "metadata/Id3Fields.h"

#include "formats/id3v2/ID3v2Genre.h"
#include "formats/id3v2/ID3v2Text.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/TagStatus.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <utility>

namespace {

QString LineBreak() { return QStringLiteral("\r\n"); }

// How a field sits in its frames.
enum class TSlotKind {
    Text,       // a text frame ("TIT2"): several values in one frame
    UserText,   // "TXXX" of one description: several values in one frame
    Content,    // "COMM", "USLT" of one description: one value a frame, each with its language
    UserURL,    // "WXXX" of one description: one link a frame
    URL,        // "WOAR" and the other link frames: one link a frame
    UniqueId,   // "UFID" of one owner: one identifier a frame
};

struct TSlot {
    TSlotKind Kind = TSlotKind::Text;
    TFrameID ID{};
    QString Key;   // the description or owner of the keyed kinds
    Qt::CaseSensitivity KeyCase = Qt::CaseSensitive;
};

bool Keyed(TSlotKind kind)
{
    return kind == TSlotKind::UserText || kind == TSlotKind::Content || kind == TSlotKind::UserURL ||
           kind == TSlotKind::UniqueId;
}

TSlot Slot(TSlotKind kind, const char* id, const char* key = "")
{
    // Keys of the song's fields are found whatever case a writer gave them; a save keeps the file's spelling.
    return {kind, MakeFrameID(id), QString::fromLatin1(key), Qt::CaseInsensitive};
}

const TFrameID kTXXX = MakeFrameID("TXXX");
const TFrameID kCOMM = MakeFrameID("COMM");
const TFrameID kUSLT = MakeFrameID("USLT");
const TFrameID kWXXX = MakeFrameID("WXXX");
const TFrameID kUFID = MakeFrameID("UFID");
const TFrameID kIPLS = MakeFrameID("IPLS");

// The kind of a frame by its ID; false for pictures and binary frames.
bool KindOfFrame(const TFrameID& id, TSlotKind& kind)
{
    if (!ValidFrameID(id, 3))
        return false;
    if (id == kTXXX)
        kind = TSlotKind::UserText;
    else if (id == kCOMM || id == kUSLT)
        kind = TSlotKind::Content;
    else if (id == kWXXX)
        kind = TSlotKind::UserURL;
    else if (id == kUFID)
        kind = TSlotKind::UniqueId;
    else if (id[0] == 'T' || id == kIPLS)
        kind = TSlotKind::Text;
    else if (id[0] == 'W')
        kind = TSlotKind::URL;
    else
        return false;
    return true;
}

// The description or owner of a keyed frame.
QString FrameKey(const TID3v2Tag& tag, int i)
{
    const TID3v2Frame& f = tag.Frame(i);
    const QByteArray& d = f.Stream;
    if (f.ID == kUFID) {
        QByteArray owner;
        tag.GetUFID(i, owner);
        return QString::fromLatin1(owner);
    }
    // Only the description is decoded, as the getters read it: after the encoding byte, and the language of
    // comments and lyrics.
    const qsizetype from = f.ID == kCOMM || f.ID == kUSLT ? 4 : 1;
    if (d.size() < from || uint8_t(d[0]) > 3)
        return {};
    qsizetype pos = from;
    bool big = d[0] == 2;
    return DecodeID3String(uint8_t(d[0]), d.constData(), d.size(), pos, big);
}

// The values a frame holds: the text frames' several values, or the one of the other kinds.
QStringList FrameValues(const TID3v2Tag& tag, int i, TSlotKind kind)
{
    QString description;
    TLanguageID language;
    QByteArray owner;
    switch (kind) {
    case TSlotKind::Text: return tag.GetUnicodeTextValues(i);
    case TSlotKind::UserText: return tag.GetUnicodeUserDefinedTextValues(i, description);
    case TSlotKind::Content: return {tag.GetUnicodeContent(i, language, description)};
    case TSlotKind::UserURL: return {TagAnsiToUnicode(tag.GetUnicodeUserDefinedURLLink(i, description))};
    case TSlotKind::URL: return {TagAnsiToUnicode(tag.GetURL(i))};
    case TSlotKind::UniqueId: return {QString::fromUtf8(tag.GetUFID(i, owner))};
    }
    return {};
}

// 8-bit text with bytes the code page decides.
bool EightBitText(const TID3v2Frame& f)
{
    if (f.Stream.isEmpty() || (f.Stream[0] != 0 && uint8_t(f.Stream[0]) <= 3))
        return false;
    return std::any_of(f.Stream.begin(), f.Stream.end(), [](char c) { return uint8_t(c) >= 0x80; });
}

// The frames of a tag with the keys of the keyed ones decoded once, and the changes to them: frames are
// written in place or added at the end, and the ones to go are taken out by Finish, so that indices hold
// meanwhile.
class TFrameEditor {
public:
    explicit TFrameEditor(TID3v2Tag& tag) : FTag(tag)
    {
        FKeys.resize(size_t(tag.FrameCount()));
        for (int i = 0; i < tag.FrameCount(); ++i) {
            const TFrameID& id = tag.Frame(i).ID;
            if (id == kTXXX || id == kCOMM || id == kUSLT || id == kWXXX || id == kUFID)
                FKeys[size_t(i)] = FrameKey(tag, i);
        }
    }

    TID3v2Tag& Tag() { return FTag; }
    const TID3v2Tag& Tag() const { return FTag; }

    bool Matches(int i, const TSlot& slot) const
    {
        return FTag.Frame(i).ID == slot.ID &&
               (!Keyed(slot.Kind) || FKeys[size_t(i)].compare(slot.Key, slot.KeyCase) == 0);
    }

    // The slot's frames in tag order.
    std::vector<int> Find(const TSlot& slot) const
    {
        std::vector<int> found;
        for (int i = 0; i < int(FKeys.size()); ++i)
            if (Matches(i, slot))
                found.push_back(i);
        return found;
    }

    int First(const TSlot& slot) const
    {
        for (int i = 0; i < int(FKeys.size()); ++i)
            if (Matches(i, slot))
                return i;
        return -1;
    }

    // The frame a song field of a comment, lyrics or link frame reads: the one without a description, else
    // the first one that is no machine data (iTunes keeps its own numbers in described comments).
    int FirstOrDescribed(const TSlot& slot) const
    {
        const int exact = First(slot);
        if (exact >= 0)
            return exact;
        for (int i = 0; i < int(FKeys.size()); ++i)
            if (FTag.Frame(i).ID == slot.ID && !(slot.ID == kCOMM && FKeys[size_t(i)].startsWith(u"iTun")))
                return i;
        return -1;
    }

    QStringList Values(const TSlot& slot, const std::vector<int>& frames) const
    {
        QStringList values;
        for (const int i : frames)
            values << FrameValues(FTag, i, slot.Kind);
        return values;
    }

    // Writes Values into frame I of the slot (a new one at Position, or at the end, when I is negative),
    // keeping the frame's own description, language or owner. Text kinds take every value, the others the
    // first.
    void Write(const TSlot& slot, int i, const QStringList& values, int position = -1)
    {
        QString key = slot.Key;
        TLanguageID language{};
        if (i >= 0 && Keyed(slot.Kind)) {
            key = FKeys[size_t(i)];
            if (slot.Kind == TSlotKind::Content)
                FTag.GetUnicodeContent(i, language, key);
        } else if (i < 0) {
            i = position >= 0 ? FTag.InsertFrame(slot.ID, position) : FTag.AddFrame(slot.ID);
        }
        if (language == TLanguageID{})
            language = MakeLanguageID("eng");
        const QString value = values.value(0);
        switch (slot.Kind) {
        case TSlotKind::Text:
            values.size() > 1 ? FTag.SetUnicodeTextMultiple(i, values) : FTag.SetUnicodeText(i, value);
            break;
        case TSlotKind::UserText:
            values.size() > 1 ? FTag.SetUnicodeUserDefinedTextInformationMultiple(i, key, values)
                              : FTag.SetUnicodeUserDefinedTextInformation(i, key, value);
            break;
        case TSlotKind::Content: FTag.SetUnicodeContent(i, value, language, key); break;
        case TSlotKind::UserURL: FTag.SetUnicodeUserDefinedURLLink(i, TagUnicodeToAnsi(value), key); break;
        case TSlotKind::URL: FTag.SetURL(i, TagUnicodeToAnsi(value)); break;
        case TSlotKind::UniqueId: FTag.SetUFID(i, key.toLatin1(), value.toUtf8()); break;
        }
    }

    void Remove(int i) { FDoomed.push_back(i); }
    void Remove(const std::vector<int>& frames) { FDoomed.insert(FDoomed.end(), frames.begin(), frames.end()); }

    // The field gets exactly Values: text kinds in the first frame, the others one a frame in the slot's
    // frames and new ones after them; frames left over go. Nothing changes when it holds them already.
    void Put(const TSlot& slot, const QStringList& values)
    {
        const std::vector<int> frames = Find(slot);
        if (Values(slot, frames) == values)
            return;
        if (values.isEmpty()) {
            Remove(frames);
            return;
        }
        if (slot.Kind == TSlotKind::Text || slot.Kind == TSlotKind::UserText) {
            if (frames.empty()) {
                Write(slot, -1, values);
                return;
            }
            Write(slot, frames.front(), values);
            Remove(std::vector<int>(frames.begin() + 1, frames.end()));
            return;
        }
        for (size_t k = 0; k < frames.size(); ++k) {
            if (k < size_t(values.size()))
                Write(slot, frames[k], {values[qsizetype(k)]});
            else
                Remove(frames[k]);
        }
        // Frames are only added here when none is removed, so that the removals' indices hold.
        int position = frames.empty() ? -1 : frames.back() + 1;
        for (qsizetype k = qsizetype(frames.size()); k < values.size(); ++k)
            Write(slot, -1, {values[k]}, position < 0 ? -1 : position++);
    }

    // Takes out the frames marked to go.
    void Finish()
    {
        std::sort(FDoomed.begin(), FDoomed.end());
        FDoomed.erase(std::unique(FDoomed.begin(), FDoomed.end()), FDoomed.end());
        for (auto it = FDoomed.rbegin(); it != FDoomed.rend(); ++it)
            FTag.DeleteFrame(*it);
        FDoomed.clear();
    }

private:
    TID3v2Tag& FTag;
    std::vector<QString> FKeys;
    std::vector<int> FDoomed;
};

// Frames held unsynchronised or compressed are read plain; those a save leaves as they were go back in their
// own bytes.
class TPlainFrames {
public:
    explicit TPlainFrames(TID3v2Tag& tag) : FTag(tag)
    {
        const std::vector<TID3v2Frame> before = tag.Frames();
        tag.RemoveUnsynchronisationOnAllFrames();
        tag.DeCompressAllFrames();
        for (size_t i = 0; i < before.size(); ++i) {
            const TID3v2Frame& plain = tag.Frames()[i];
            if (plain.Stream != before[i].Stream || plain.Compressed != before[i].Compressed ||
                plain.Unsynchronised != before[i].Unsynchronised ||
                plain.DataLengthIndicator != before[i].DataLengthIndicator)
                FOriginals.emplace_back(plain, before[i]);
        }
    }

    void RestoreUntouched()
    {
        for (TID3v2Frame& f : FTag.Frames()) {
            const auto it = std::find_if(FOriginals.begin(), FOriginals.end(), [&](const auto& o) {
                return o.first.ID == f.ID && o.first.Stream == f.Stream && !f.Compressed;
            });
            if (it != FOriginals.end()) {
                f = it->second;
                FOriginals.erase(it);
            }
        }
    }

private:
    TID3v2Tag& FTag;
    std::vector<std::pair<TID3v2Frame, TID3v2Frame>> FOriginals;   // plain, as read
};

// --- The song's fields.

// Fields that are one slot each, as a file holds them.
struct TSongSlot {
    TSongSlot(QString TSong::*member, TSlot where) : Member(member), Where(std::move(where)) {}
    TSongSlot(QString TSong::*member, TSlot where, TSlot other)
        : Member(member), Where(std::move(where)), HasOther(true), Other(std::move(other))
    {
    }
    QString TSong::*Member;
    TSlot Where;
    // Another form some writers use, read when the first is missing and written where the file has it.
    bool HasOther = false;
    TSlot Other;
};

const std::vector<TSongSlot>& SongSlots()
{
    static const std::vector<TSongSlot> table = {
        {&TSong::Title, Slot(TSlotKind::Text, "TIT2")},
        {&TSong::Artist, Slot(TSlotKind::Text, "TPE1")},
        {&TSong::Album, Slot(TSlotKind::Text, "TALB")},
        {&TSong::Composer, Slot(TSlotKind::Text, "TCOM")},
        {&TSong::Band, Slot(TSlotKind::Text, "TPE2")},
        {&TSong::Copyright, Slot(TSlotKind::Text, "TCOP")},
        {&TSong::Encoder, Slot(TSlotKind::Text, "TENC")},
        {&TSong::Publisher, Slot(TSlotKind::Text, "TPUB")},
        {&TSong::ArtistSort, Slot(TSlotKind::Text, "TSOP")},
        {&TSong::AlbumArtistSort, Slot(TSlotKind::Text, "TSO2"), Slot(TSlotKind::UserText, "TXXX", "ALBUMARTISTSORT")},
        {&TSong::AlbumSort, Slot(TSlotKind::Text, "TSOA")},
        {&TSong::TitleSort, Slot(TSlotKind::Text, "TSOT")},
        {&TSong::BPM, Slot(TSlotKind::Text, "TBPM")},
        {&TSong::ISRC, Slot(TSlotKind::Text, "TSRC")},
        {&TSong::CatalogNumber, Slot(TSlotKind::UserText, "TXXX", "CATALOGNUMBER")},
        {&TSong::MusicBrainzRecordingId, Slot(TSlotKind::UniqueId, "UFID", "http://musicbrainz.org")},
        {&TSong::MusicBrainzTrackId, Slot(TSlotKind::UserText, "TXXX", "MusicBrainz Release Track Id")},
        {&TSong::MusicBrainzReleaseId, Slot(TSlotKind::UserText, "TXXX", "MusicBrainz Album Id")},
        {&TSong::MusicBrainzReleaseGroupId, Slot(TSlotKind::UserText, "TXXX", "MusicBrainz Release Group Id")},
        {&TSong::MusicBrainzArtistId, Slot(TSlotKind::UserText, "TXXX", "MusicBrainz Artist Id")},
        {&TSong::MusicBrainzAlbumArtistId, Slot(TSlotKind::UserText, "TXXX", "MusicBrainz Album Artist Id")},
        {&TSong::MusicBrainzDiscId, Slot(TSlotKind::UserText, "TXXX", "MusicBrainz Disc Id")},
        {&TSong::DiscogsReleaseId, Slot(TSlotKind::UserText, "TXXX", "DISCOGS_RELEASE_ID")},
        {&TSong::ReplayGainTrackGain, Slot(TSlotKind::UserText, "TXXX", "REPLAYGAIN_TRACK_GAIN")},
        {&TSong::ReplayGainTrackPeak, Slot(TSlotKind::UserText, "TXXX", "REPLAYGAIN_TRACK_PEAK")},
        {&TSong::ReplayGainAlbumGain, Slot(TSlotKind::UserText, "TXXX", "REPLAYGAIN_ALBUM_GAIN")},
        {&TSong::ReplayGainAlbumPeak, Slot(TSlotKind::UserText, "TXXX", "REPLAYGAIN_ALBUM_PEAK")},
    };
    return table;
}

QStringList SplitValues(const QString& text) { return text.isEmpty() ? QStringList() : text.split(LineBreak()); }

// "1" for a compilation ("1", or any other mark but "0"), else empty.
QString CompilationMark(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() || t == QLatin1String("0") ? QString() : QStringLiteral("1");
}

// The year alone, which is all "TORY" holds.
QString YearOf(const QString& date)
{
    const QString year = date.trimmed().left(4);
    return year.size() == 4 && std::all_of(year.begin(), year.end(), [](QChar c) { return c.isDigit(); }) ? year : date;
}

// The values of frame I joined by CR LF, as the song holds them.
QString SlotText(const TFrameEditor& e, const TSlot& slot, int i)
{
    if (i < 0)
        return {};
    QString description;
    TLanguageID language;
    switch (slot.Kind) {
    case TSlotKind::Text: return e.Tag().GetUnicodeText(i);
    case TSlotKind::UserText: return e.Tag().GetUnicodeUserDefinedTextInformation(i, description);
    case TSlotKind::Content: return e.Tag().GetUnicodeContent(i, language, description);
    case TSlotKind::UserURL:
    case TSlotKind::URL:
    case TSlotKind::UniqueId: break;
    }
    return FrameValues(e.Tag(), i, slot.Kind).join(LineBreak());
}

QString TextOf(const TFrameEditor& e, const char* id)
{
    const TSlot slot = Slot(TSlotKind::Text, id);
    return SlotText(e, slot, e.First(slot));
}

// Reads the fields from frames already plain.
void ReadFrames(const TFrameEditor& e, TSong& song)
{
    for (const TSongSlot& s : SongSlots()) {
        song.*s.Member = SlotText(e, s.Where, e.First(s.Where));
        if (s.HasOther && (song.*s.Member).isEmpty())
            song.*s.Member = SlotText(e, s.Other, e.First(s.Other));
        // mutagen, and the taggers over it, join the values of an ID3v2.3 frame with "/" (which no id holds).
        if (SeveralValuesField(s.Member))
            song.*s.Member = JoinFieldValues(FieldValues((song.*s.Member).replace(QLatin1Char('/'), LineBreak())));
    }
    SplitNumberAndTotal(TextOf(e, "TRCK"), song.Track, song.TrackTotal);
    SplitNumberAndTotal(TextOf(e, "TPOS"), song.Disc, song.DiscTotal);
    song.Year = TextOf(e, "TYER");
    if (song.Year.isEmpty())
        song.Year = TextOf(e, "TDRC");
    song.OriginalDate = TextOf(e, "TDOR");
    if (song.OriginalDate.isEmpty())
        song.OriginalDate = TextOf(e, "TORY");
    song.Genre = ResolveID3Genres(TextOf(e, "TCON"));
    song.Compilation = CompilationMark(TextOf(e, "TCMP"));
    const TSlot comment = Slot(TSlotKind::Content, "COMM");
    song.Comment = SlotText(e, comment, e.FirstOrDescribed(comment));
    const TSlot url = Slot(TSlotKind::UserURL, "WXXX");
    song.URL = SlotText(e, url, e.FirstOrDescribed(url));
    const TSlot lyrics = Slot(TSlotKind::Content, "USLT");
    song.Lyrics = NormaliseLineBreaks(SlotText(e, lyrics, e.FirstOrDescribed(lyrics)));
}

// The writer of the song's fields: a field is written only where its value differs from what the frames give.
class TSongWriter {
public:
    TSongWriter(TFrameEditor& editor, const TSong& now) : E(editor), FNow(now)
    {
        // Under a code page forced on the save (a recode of 8-bit tags) 8-bit text is rewritten in Unicode even
        // where its value stays.
        FRecode = ForcedTagCodePage() > 0;
    }

    bool Changed(QString TSong::*member, const QString& value, int frame) const
    {
        if (value != FNow.*member)
            return true;
        return FRecode && frame >= 0 && EightBitText(E.Tag().Frame(frame)) && !HasUndecidedBytes(value);
    }

    // Writes Value into the slot's frame (Frame, or a new one); an empty value removes Frames.
    void Set(const TSlot& slot, int frame, const std::vector<int>& frames, const QString& value)
    {
        if (value.isEmpty())
            E.Remove(frames);
        else
            E.Write(slot, frame, slot.Kind == TSlotKind::Content ? QStringList{value} : SplitValues(value));
    }

    void SetSimple(const TSongSlot& s, const QString& value)
    {
        const std::vector<int> frames = E.Find(s.Where);
        const std::vector<int> others = s.HasOther ? E.Find(s.Other) : std::vector<int>();
        const int frame = frames.empty() ? -1 : frames.front();
        const int other = others.empty() ? -1 : others.front();
        if (!Changed(s.Member, value, frame) && !(other >= 0 && Changed(s.Member, value, other)))
            return;
        // Every form the file holds gets the value; a file with neither gets the first.
        if (frame >= 0 || other < 0)
            Set(s.Where, frame, frames, value);
        if (other >= 0)
            Set(s.Other, other, others, value);
    }

    // "TRCK" and "TPOS": a number typed as "N/M" brings its total.
    void SetNumber(const char* id, QString TSong::*numberMember, QString TSong::*totalMember, const TSong& song)
    {
        QString number, total = song.*totalMember;
        SplitNumberAndTotal(song.*numberMember, number, total);
        const TSlot slot = Slot(TSlotKind::Text, id);
        const std::vector<int> frames = E.Find(slot);
        const int frame = frames.empty() ? -1 : frames.front();
        if (Changed(numberMember, number, frame) || Changed(totalMember, total, frame))
            Set(slot, frame, frames, JoinNumberAndTotal(number, total));
    }

    // A date kept in one of two frames: the one Target names gets it, the other goes. Stored is the form
    // Target keeps.
    void SetDate(QString TSong::*member, const QString& value, const char* target, const char* other,
                 const QString& stored)
    {
        const TSlot slot = Slot(TSlotKind::Text, target);
        const std::vector<int> frames = E.Find(slot);
        const int frame = frames.empty() ? -1 : frames.front();
        if (!Changed(member, value, frame) || (!value.isEmpty() && stored == FNow.*member && !FRecode))
            return;
        E.Remove(E.Find(Slot(TSlotKind::Text, other)));
        Set(slot, frame, frames, stored);
    }

    // Comment, lyrics and link: the frame the field was read from gets Written, the form of Value it keeps.
    void SetDescribed(QString TSong::*member, const TSlot& slot, const QString& value, const QString& written)
    {
        const int frame = E.FirstOrDescribed(slot);
        if (!Changed(member, value, frame))
            return;
        const std::vector<int> exact = E.Find(slot);
        Set(slot, frame, exact.empty() && frame >= 0 ? std::vector<int>{frame} : exact, written);
    }

private:
    TFrameEditor& E;
    const TSong& FNow;
    bool FRecode = false;
};

}   // namespace

void ReadID3v2Fields(TID3v2Tag& tag, TSong& song)
{
    // Getters read frame data as held; unsynchronised or compressed frames would read as garbage.
    tag.RemoveUnsynchronisationOnAllFrames();
    tag.DeCompressAllFrames();
    ReadFrames(TFrameEditor(tag), song);
}

bool ID3v2WriteAllowed(const QString& fileName, bool readOk, const TID3v2Tag& tag)
{
    if (!readOk) {
        SetLastWriteError(QStringLiteral("the file could not be read"));
        return false;
    }
    // A tag we could not read would be overwritten by one holding only our frames.
    if (!tag.Loaded && tag.FileName == fileName) {
        SetLastWriteError(TagStatusText(tsUnsupportedVersion));
        return false;
    }
    return true;
}

void SetID3v2Fields(TID3v2Tag& tag, const TSong& song)
{
    TPlainFrames plain(tag);
    TFrameEditor e(tag);
    TSong now;
    ReadFrames(e, now);
    TSongWriter w(e, now);

    for (const TSongSlot& s : SongSlots())
        w.SetSimple(s, SeveralValuesField(s.Member) ? JoinFieldValues(FieldValues(song.*s.Member)) : song.*s.Member);
    w.SetNumber("TRCK", &TSong::Track, &TSong::TrackTotal, song);
    w.SetNumber("TPOS", &TSong::Disc, &TSong::DiscTotal, song);

    // ID3v2.4 dates live in "TDRC" and "TDOR"; ID3v2.3 has "TYER" and "TORY" (a year alone), unless the file
    // already keeps the newer frame.
    const bool v4 = tag.MajorVersion == 4;
    auto has = [&](const char* id) { return e.First(Slot(TSlotKind::Text, id)) >= 0; };
    const bool yearInTDRC = v4 || (has("TDRC") && !has("TYER"));
    w.SetDate(&TSong::Year, song.Year, yearInTDRC ? "TDRC" : "TYER", yearInTDRC ? "TYER" : "TDRC", song.Year);
    const bool originalInTDOR = v4 || (has("TDOR") && !has("TORY"));
    w.SetDate(&TSong::OriginalDate, song.OriginalDate, originalInTDOR ? "TDOR" : "TORY",
              originalInTDOR ? "TORY" : "TDOR", originalInTDOR ? song.OriginalDate : YearOf(song.OriginalDate));

    const TSongSlot genre{&TSong::Genre, Slot(TSlotKind::Text, "TCON")};
    w.SetSimple(genre, song.Genre);
    const TSongSlot compilation{&TSong::Compilation, Slot(TSlotKind::Text, "TCMP")};
    w.SetSimple(compilation, CompilationMark(song.Compilation));

    w.SetDescribed(&TSong::Comment, Slot(TSlotKind::Content, "COMM"), song.Comment, song.Comment);
    w.SetDescribed(&TSong::URL, Slot(TSlotKind::UserURL, "WXXX"), song.URL, song.URL);
    // Lyrics stored with LF line breaks (as the ID3v2 standard has them) keep that form.
    const TSlot lyricsSlot = Slot(TSlotKind::Content, "USLT");
    const int lyricsFrame = e.FirstOrDescribed(lyricsSlot);
    const QString stored = lyricsFrame < 0 ? QString() : FrameValues(tag, lyricsFrame, TSlotKind::Content).value(0);
    QString lyrics = song.Lyrics;
    if (stored.contains(QLatin1Char('\n')) && !stored.contains(QLatin1Char('\r')))
        lyrics.replace(LineBreak(), QStringLiteral("\n"));
    w.SetDescribed(&TSong::Lyrics, lyricsSlot, song.Lyrics, lyrics);

    e.Finish();
    plain.RestoreUntouched();
}

bool SaveID3v2Fields(TID3v2Tag& tag, TFileEdit& edit)
{
    SetFileErrorText(QString());
    int status = tag.SaveInto(edit);
    // Without a frame there is no tag: one the file holds goes; with none before, nothing had to be written.
    if (status == tsNothingToWrite || status == tsAllEmpty)
        status = tag.Loaded ? tag.RemoveInto(edit) : int(tsDone);
    if (status != tsDone) {
        SetLastWriteError(FileErrorText().isEmpty() ? TagStatusText(status) : FileErrorText());
        return false;
    }
    return true;
}

// --- Raw fields.

void ListID3v2TagFields(TID3v2Tag& tag, TTagFields& fields)
{
    tag.RemoveUnsynchronisationOnAllFrames();
    tag.DeCompressAllFrames();
    for (int i = 0; i < tag.FrameCount(); ++i) {
        const TID3v2Frame& f = tag.Frame(i);
        TSlotKind kind = TSlotKind::Text;
        if (f.Stream.isEmpty() || f.Compressed || f.Encrypted || !KindOfFrame(f.ID, kind))
            continue;
        QString name = QString::fromLatin1(FrameIDText(f.ID));
        const QString key = Keyed(kind) ? FrameKey(tag, i) : QString();
        if (!key.isEmpty())
            name += QLatin1Char(':') + key;
        const QStringList values = FrameValues(tag, i, kind);
        // An identifier is binary data that a few owners fill with text.
        if (kind == TSlotKind::UniqueId && std::any_of(values.front().begin(), values.front().end(), [](QChar c) {
                return c.unicode() < 0x20 || c == QChar::ReplacementCharacter;
            }))
            continue;
        for (const QString& value : values)
            fields.push_back({name, value});
    }
}

bool ReadID3v2TagFields(const QString& fileName, TTagFields& fields)
{
    TFileSource file(fileName);
    if (!file.OpenForReading()) {
        SetLastWriteError(QStringLiteral("the file could not be read"));
        return false;
    }
    TID3v2Tag tag;
    const int status = tag.LoadFromStream(file, TPictureData::Skip);
    if (status != tsDone && status != tsNoTag) {
        SetLastWriteError(TagStatusText(status));
        return false;
    }
    ListID3v2TagFields(tag, fields);
    return true;
}

bool SetID3v2TagFields(TID3v2Tag& tag, const TTagFieldEdits& edits)
{
    std::vector<TSlot> targets;
    for (const TTagFieldEdit& edit : edits) {
        const qsizetype colon = edit.Name.indexOf(QLatin1Char(':'));
        const QString id = colon < 0 ? edit.Name : edit.Name.left(colon);
        TSlot slot;
        slot.ID = MakeFrameID(id.toLatin1());
        slot.Key = colon < 0 ? QString() : edit.Name.mid(colon + 1);
        if (id.size() != 4 || !KindOfFrame(slot.ID, slot.Kind) || (colon >= 0 && !Keyed(slot.Kind))) {
            SetLastWriteError(QStringLiteral("\"%1\" is no text field of an ID3v2 tag").arg(edit.Name));
            return false;
        }
        targets.push_back(slot);
    }
    TPlainFrames plain(tag);
    for (size_t k = 0; k < targets.size(); ++k) {
        TFrameEditor e(tag);
        e.Put(targets[k], edits[k].Values);
        e.Finish();
    }
    plain.RestoreUntouched();
    return true;
}
