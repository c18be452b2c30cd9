// The MP4/M4A/M4B row of the song model: fields from the "ilst" items, properties from the sound track, and
// every change of the items as one locked edit of the file.
#include "metadata/Mp4Song.h"

#include "formats/mp4/MP4Boxes.h"
#include "formats/mp4/MP4Properties.h"
#include "formats/mp4/MP4Tag.h"
#include "formats/toolkit/ByteOrder.h"
#include "formats/toolkit/FileReader.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "platform/FileEdit.h"

#include <algorithm>

namespace {

const TAtomName kTitle = QByteArrayLiteral("\xA9nam");
const TAtomName kArtist = QByteArrayLiteral("\xA9"
                                            "ART");
const TAtomName kAlbum = QByteArrayLiteral("\xA9"
                                           "alb");
const TAtomName kYear = QByteArrayLiteral("\xA9"
                                          "day");
const TAtomName kComment = QByteArrayLiteral("\xA9"
                                             "cmt");
const TAtomName kComposer = QByteArrayLiteral("\xA9wrt");
const TAtomName kCopyright = QByteArrayLiteral("cprt");
const TAtomName kUrl = QByteArrayLiteral("\xA9url");
const TAtomName kEncodedBy = QByteArrayLiteral("\xA9"
                                               "enc");
const TAtomName kLyrics = QByteArrayLiteral("\xA9lyr");
const TAtomName kFreeform = QByteArrayLiteral("----");
const TAtomName kCover = QByteArrayLiteral("covr");
const TAtomName kTrackPair = QByteArrayLiteral("trkn");
const TAtomName kDiscPair = QByteArrayLiteral("disk");
const QString kITunesMean = QStringLiteral("com.apple.iTunes");

enum TLaterKind { lkText, lkFreeform, lkBpm, lkCompilation };

// Where the fields after the fourteen live: an item by its name, or a freeform item of iTunes' mean by
// its name (matched without regard to case when read, written as spelled here when new).
struct TLaterField {
    QString TSong::*Member;
    TLaterKind Kind;
    const char* Name;
};

const TLaterField kLaterFields[] = {
    {&TSong::Band, lkText, "aART"},
    {&TSong::Publisher, lkFreeform, "LABEL"},
    {&TSong::Compilation, lkCompilation, "cpil"},
    {&TSong::ArtistSort, lkText, "soar"},
    {&TSong::AlbumArtistSort, lkText, "soaa"},
    {&TSong::AlbumSort, lkText, "soal"},
    {&TSong::TitleSort, lkText, "sonm"},
    // TagLib reads and writes this one in lower case only.
    {&TSong::OriginalDate, lkFreeform, "originaldate"},
    {&TSong::BPM, lkBpm, "tmpo"},
    {&TSong::ISRC, lkFreeform, "ISRC"},
    {&TSong::CatalogNumber, lkFreeform, "CATALOGNUMBER"},
    {&TSong::MusicBrainzRecordingId, lkFreeform, "MusicBrainz Track Id"},
    {&TSong::MusicBrainzTrackId, lkFreeform, "MusicBrainz Release Track Id"},
    {&TSong::MusicBrainzReleaseId, lkFreeform, "MusicBrainz Album Id"},
    {&TSong::MusicBrainzReleaseGroupId, lkFreeform, "MusicBrainz Release Group Id"},
    {&TSong::MusicBrainzArtistId, lkFreeform, "MusicBrainz Artist Id"},
    {&TSong::MusicBrainzAlbumArtistId, lkFreeform, "MusicBrainz Album Artist Id"},
    {&TSong::MusicBrainzDiscId, lkFreeform, "MusicBrainz Disc Id"},
    {&TSong::DiscogsReleaseId, lkFreeform, "DISCOGS_RELEASE_ID"},
    {&TSong::ReplayGainTrackGain, lkFreeform, "REPLAYGAIN_TRACK_GAIN"},
    {&TSong::ReplayGainTrackPeak, lkFreeform, "REPLAYGAIN_TRACK_PEAK"},
    {&TSong::ReplayGainAlbumGain, lkFreeform, "REPLAYGAIN_ALBUM_GAIN"},
    {&TSong::ReplayGainAlbumPeak, lkFreeform, "REPLAYGAIN_ALBUM_PEAK"},
};

// Number items and the width iTunes gives them; any item with a signed or unsigned integer type is a number too.
struct TIntegerItem {
    const char* Name;
    int Width;
};
const TIntegerItem kIntegerItems[] = {
    {"tmpo", 2}, {"cpil", 1}, {"pgap", 1}, {"pcst", 1}, {"stik", 1}, {"rtng", 1}, {"hdvd", 1}, {"shwm", 1}, {"gnre", 2},
    {"tves", 4}, {"tvsn", 4}, {"akID", 1}, {"sfID", 4}, {"cnID", 4}, {"atID", 4}, {"plID", 8}, {"geID", 4}, {"cmID", 4},
};
constexpr uint32_t kUnsignedType = 22;

bool IsFreeformOf(const TMP4Atom& atom, const QString& mean, const QString& name)
{
    return atom.ID == kFreeform && atom.GetName().compare(name, Qt::CaseInsensitive) == 0 &&
           atom.GetMean().compare(mean, Qt::CaseInsensitive) == 0;
}

QString FirstText(const TMP4Atom& atom)
{
    for (const auto& d : atom.Datas)
        if (d->DataType == mdtUtf8 && !d->Data.isEmpty())
            return d->GetAsText();
    return {};
}

// Several values of one item are several data atoms.
QString AllTexts(const TMP4Atom& atom)
{
    QStringList values;
    for (const auto& d : atom.Datas)
        if (d->DataType == mdtUtf8 && !d->Data.isEmpty())
            values << d->GetAsText();
    return JoinFieldValues(values);
}

QString PairText(int number, int total)
{
    return JoinNumberAndTotal(number > 0 ? QString::number(number) : QString(),
                              total > 0 ? QString::number(total) : QString());
}

// The later fields as the items give them; the first item of a name holding a value wins.
void ReadLaterFields(const TMP4Tag& tag, TSong& song)
{
    for (const TLaterField& f : kLaterFields)
        (song.*f.Member).clear();
    const int track = tag.GetTotalTracks();
    song.TrackTotal = track > 0 ? QString::number(track) : QString();
    const int disc = tag.GetDisc(), discs = tag.GetTotalDiscs();
    song.Disc = disc > 0 ? QString::number(disc) : QString();
    song.DiscTotal = discs > 0 ? QString::number(discs) : QString();
    for (const auto& atom : tag.Atoms) {
        const bool freeform = atom->ID == kFreeform;
        const QString name =
            freeform && atom->GetMean().compare(kITunesMean, Qt::CaseInsensitive) == 0 ? atom->GetName() : QString();
        for (const TLaterField& f : kLaterFields) {
            QString& value = song.*f.Member;
            if (!value.isEmpty() || freeform != (f.Kind == lkFreeform))
                continue;
            if (freeform) {
                if (name.compare(QLatin1String(f.Name), Qt::CaseInsensitive) == 0)
                    value = SeveralValuesField(f.Member) ? AllTexts(*atom) : FirstText(*atom);
                continue;
            }
            if (atom->ID != f.Name)
                continue;
            if (f.Kind == lkText)
                value = FirstText(*atom);
            else if (f.Kind == lkCompilation)
                value = atom->GetAsBool() ? QStringLiteral("1") : QString();
            else if (atom->GetAsInteger() > 0)
                value = QString::number(atom->GetAsInteger());
        }
    }
}

using TItemDatas = std::vector<std::pair<uint32_t, QByteArray>>;

// The items Match accepts get Datas: the first one keeps its place, the others go; no Datas removes them
// all. Without such an item, Make adds one.
void ReplaceItems(TMP4Tag& tag, const std::function<bool(const TMP4Atom&)>& match,
                  const std::function<TMP4Atom*()>& make, const TItemDatas& datas)
{
    TMP4Atom* first = nullptr;
    for (size_t i = 0; i < tag.Atoms.size();) {
        TMP4Atom* atom = tag.Atoms[i].get();
        if (!match(*atom)) {
            ++i;
        } else if (!first && !datas.empty()) {
            first = atom;
            ++i;
        } else {
            tag.DeleteAtom(int(i));
        }
    }
    if (datas.empty())
        return;
    if (!first)
        first = make();
    if (!first)
        return;
    while (first->Count() > 0)
        first->DeleteData(0);
    for (const auto& [type, payload] : datas) {
        TMP4AtomData* d = first->AddData();
        d->DataType = type;
        d->Data = payload;
    }
}

TItemDatas TextDatas(const QStringList& values)
{
    TItemDatas datas;
    for (const QString& v : values)
        if (!v.isEmpty())
            datas.emplace_back(mdtUtf8, v.toUtf8());
    return datas;
}

QByteArray BigEndian(uint64_t value, int width)
{
    QByteArray out(width, '\0');
    for (int i = width - 1; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xFF);
    return out;
}

void SetItem(TMP4Tag& tag, const TAtomName& id, const TItemDatas& datas)
{
    ReplaceItems(
        tag, [&](const TMP4Atom& a) { return a.ID == id; }, [&] { return tag.AddAtom(id); }, datas);
}

void SetFreeform(TMP4Tag& tag, const QString& mean, const QString& name, const TItemDatas& datas)
{
    ReplaceItems(
        tag, [&](const TMP4Atom& a) { return IsFreeformOf(a, mean, name); },
        [&] { return tag.AddFreeform(mean, name); }, datas);
}

// "N", "N/M" or "/M" with numbers that fit 16 bits; false for anything else.
bool ParsePair(const QString& text, int& number, int& total)
{
    QString n, t;
    SplitNumberAndTotal(text, n, t);
    bool ok = true;
    number = n.isEmpty() ? 0 : n.toInt(&ok);
    bool okTotal = true;
    total = t.isEmpty() ? 0 : t.toInt(&okTotal);
    return ok && okTotal && number >= 0 && number <= 0xFFFF && total >= 0 && total <= 0xFFFF;
}

// Writes the fields after the fourteen that differ from what the items give now: a field the song did not
// change keeps its item byte for byte, whatever form it has. False, with Why, for a value the item cannot hold.
bool WriteLaterFields(TMP4Tag& tag, const TSong& song, QString& why)
{
    TSong now;
    ReadLaterFields(tag, now);
    for (const TLaterField& f : kLaterFields) {
        QString value = song.*f.Member;
        if (f.Kind == lkCompilation)
            value = value.trimmed().isEmpty() || value.trimmed() == QLatin1String("0") ? QString()
                                                                                       : QStringLiteral("1");
        else if (f.Kind == lkBpm)
            value = value.trimmed();
        else if (SeveralValuesField(f.Member))
            value = JoinFieldValues(FieldValues(value));
        if (value == now.*f.Member)
            continue;
        switch (f.Kind) {
        case lkText: SetItem(tag, QByteArray(f.Name), TextDatas({value})); break;
        case lkFreeform:
            SetFreeform(tag, kITunesMean, QLatin1String(f.Name),
                        TextDatas(SeveralValuesField(f.Member) ? value.split(QStringLiteral("\r\n"))
                                                               : QStringList{value}));
            break;
        case lkCompilation:
            SetItem(tag, QByteArray(f.Name), value.isEmpty() ? TItemDatas() : TItemDatas{{mdtSigned, "\1"}});
            break;
        case lkBpm: {
            bool ok = false;
            const double bpm = value.toDouble(&ok);
            if (!value.isEmpty() && (!ok || bpm < 0 || bpm > 0xFFFF)) {
                why = QStringLiteral("the BPM \"%1\" is not a number an MP4 file can hold (0 to 65535)").arg(value);
                return false;
            }
            SetItem(tag, QByteArray(f.Name),
                    value.isEmpty() ? TItemDatas() : TItemDatas{{mdtSigned, BigEndian(qRound(bpm), 2)}});
            break;
        }
        }
    }
    return true;
}

}   // namespace

TMP4Tag& SharedMP4Tag()
{
    static thread_local TMP4Tag tag;   // one per thread: several files may be written at once
    return tag;
}

namespace {

void FillPerformance(const TMP4Properties& p, TSongPerformance& perf)
{
    if (p.Codec == mcNone)
        return;
    perf.Duration = p.Duration;
    perf.FileSize = p.FileSize;
    perf.BitRateInt = MP4BitRate(p.FileSize, p.Duration);
    // Without a play time there is no rate to show.
    perf.BitRate = p.Duration > 0 ? QString::number(perf.BitRateInt) : QString();
    perf.SampleRate = QString::number(p.SampleRate);
    perf.Channel = QString::number(p.Channels);
}

}   // namespace

void ReadMP4Properties(const QString& fileName, TSong& song)
{
    TMP4Properties p;
    ReadMP4PropertiesFromFile(fileName, p);
    FillPerformance(p, song.Performance);
}

void ReadMP4(const QString& fileName, TSong& song)
{
    TMP4Tag& tag = SharedMP4Tag();
    // One open file serves the tags and the properties.
    TFileSource file(fileName);
    TMP4Properties properties;
    if (file.OpenForReading()) {
        TMP4FileSource source(file);
        tag.LoadFromSource(source, fileName, TPictureData::Skip);
        ReadMP4PropertiesFromSource(source, properties);
    } else {
        tag.LoadFromFile(fileName);
    }
    song.Track = QString::number(tag.GetTrack());
    song.Title = tag.GetText(kTitle);
    song.Artist = tag.GetText(kArtist);
    song.Album = tag.GetText(kAlbum);
    song.Year = tag.GetText(kYear);
    song.Genre = tag.GetGenre();
    song.Comment = tag.GetText(kComment);
    song.Composer = tag.GetText(kComposer);
    song.Copyright = tag.GetText(kCopyright);
    song.URL = tag.GetText(kUrl);
    song.Encoder = tag.GetText(kEncodedBy);
    song.Lyrics = NormaliseLineBreaks(tag.GetText(kLyrics));
    ReadLaterFields(tag, song);
    FillPerformance(properties, song.Performance);
}

bool EditMP4Tag(const QString& fileName, const std::function<void(TMP4Tag& tag)>& change, QString* error)
{
    return EditMP4TagChecked(
        fileName,
        [&](TMP4Tag& tag, QString&) {
            change(tag);
            return true;
        },
        error);
}

bool EditMP4TagChecked(const QString& fileName, const std::function<bool(TMP4Tag& tag, QString& why)>& change,
                       QString* error)
{
    QString unused;
    QString& why = error ? *error : unused;
    why.clear();
    TFileEdit edit(fileName);
    if (!edit.Open()) {
        why = edit.ErrorString();
        return false;
    }
    TMP4FileSource source(edit.Content());
    why = MP4AudioProblem(source);
    if (!why.isEmpty())
        return edit.Fail(why);
    TMP4Tag& tag = SharedMP4Tag();
    const int loaded = tag.LoadFromDevice(edit.Content(), fileName);
    // A list we could not read would be replaced by one holding only the changed items.
    if (loaded != tsDone && loaded != tsNoTag) {
        why = tag.LastError();
        return edit.Fail(why);
    }
    if (!change(tag, why))
        return edit.Fail(why);
    if (tag.SaveInto(edit) != tsDone) {
        why = tag.LastError();
        return edit.Fail(why);
    }
    if (!edit.Commit()) {
        why = edit.ErrorString();
        return false;
    }
    tag.FileName = fileName;
    return true;
}

bool WriteMP4(const QString& fileName, const TSong& song)
{
    QString track = song.Track, trackTotal = song.TrackTotal;
    SplitNumberAndTotal(song.Track, track, trackTotal);
    QString disc = song.Disc, discTotal = song.DiscTotal;
    SplitNumberAndTotal(song.Disc, disc, discTotal);
    QString error;
    const bool ok = EditMP4TagChecked(
        fileName,
        [&](TMP4Tag& tag, QString& why) {
            tag.SetText(kTitle, song.Title);
            tag.SetText(kArtist, song.Artist);
            tag.SetText(kAlbum, song.Album);
            const int trackNumber = track.toInt(), tracks = trackTotal.toInt();
            if (trackNumber != tag.GetTrack() || tracks != tag.GetTotalTracks())
                tag.SetTrack(trackNumber, tracks);
            const int discNumber = disc.toInt(), discs = discTotal.toInt();
            if (discNumber != tag.GetDisc() || discs != tag.GetTotalDiscs())
                tag.SetDisc(discNumber, discs);
            tag.SetText(kYear, song.Year);
            tag.SetGenre(song.Genre);
            tag.SetText(kComment, song.Comment);
            tag.SetText(kComposer, song.Composer);
            tag.SetText(kUrl, song.URL);
            tag.SetText(kCopyright, song.Copyright);
            // Written where it is read from, so an edited encoded-by text comes back and "\xA9too" (the
            // encoding tool) is left as the encoder wrote it.
            tag.SetText(kEncodedBy, song.Encoder);
            tag.SetText(kLyrics, song.Lyrics);
            return WriteLaterFields(tag, song, why);
        },
        &error);
    if (!ok)
        SetLastWriteError(error);
    return ok;
}

namespace {

// The width of a number item (0 for items that are not numbers): as the item holds it, else iTunes' width.
int IntegerWidth(const TAtomName& id, const TMP4AtomData* first)
{
    const int size = first ? int(first->Data.size()) : 0;
    const bool sized = size == 1 || size == 2 || size == 4 || size == 8;
    if (first && (first->DataType == mdtSigned || first->DataType == kUnsignedType) && sized)
        return size;
    for (const TIntegerItem& item : kIntegerItems)
        if (id == item.Name)
            return sized ? size : item.Width;
    return 0;
}

bool IsIntegerItem(const TMP4Atom& atom) { return atom.ID != kFreeform && IntegerWidth(atom.ID, atom.Data(0)) > 0; }

QString FieldName(const TMP4Atom& atom)
{
    if (atom.ID == kFreeform)
        return QStringLiteral("----:") + atom.GetMean() + QLatin1Char(':') + atom.GetName();
    return QString::fromLatin1(atom.ID);
}

void ListItem(const TMP4Atom& atom, TTagFields& fields)
{
    if (atom.ID == kCover)
        return;
    const QString name = FieldName(atom);
    if (atom.ID == kTrackPair || atom.ID == kDiscPair) {
        const TMP4AtomData* d = atom.Data(0);
        if (d && d->Data.size() >= 6)
            fields.push_back({name,
                              PairText(Bytes::BE16(d->Data.constData() + 2), Bytes::BE16(d->Data.constData() + 4))});
        return;
    }
    const bool integer = IsIntegerItem(atom);
    for (const auto& d : atom.Datas) {
        if (d->DataType == mdtUtf8)
            fields.push_back({name, d->GetAsText()});
        else if (integer && (d->DataType == mdtImplicit || d->DataType == mdtSigned || d->DataType == kUnsignedType) &&
                 d->GetAsInteger() >= 0 && atom.ID != kFreeform)
            fields.push_back({name, QString::number(d->GetAsInteger())});
    }
}

// Values as the item of Name can hold them; false, with Why, when it cannot (pictures, binary data, text
// where a number belongs).
bool ApplyFieldEdit(TMP4Tag& tag, const TTagFieldEdit& edit, QString& why)
{
    const auto refuse = [&](const QString& reason) {
        why = QStringLiteral("%1: %2").arg(edit.Name, reason);
        return false;
    };
    QStringList values;
    for (const QString& v : edit.Values)
        if (!v.isEmpty())
            values << v;
    const auto binary = [&](const std::function<bool(const TMP4Atom&)>& match, bool integer) {
        for (const auto& a : tag.Atoms)
            if (match(*a))
                for (const auto& d : a->Datas)
                    if (d->DataType != mdtUtf8 && !(integer && IsIntegerItem(*a)))
                        return true;
        return false;
    };
    if (edit.Name.startsWith(QLatin1String("----:"))) {
        const qsizetype colon = edit.Name.indexOf(QLatin1Char(':'), 5);
        if (colon < 0)
            return refuse(QStringLiteral("a freeform name is \"----:MEAN:NAME\""));
        const QString mean = edit.Name.mid(5, colon - 5), name = edit.Name.mid(colon + 1);
        if (mean.isEmpty() || name.isEmpty())
            return refuse(QStringLiteral("a freeform name is \"----:MEAN:NAME\""));
        if (!values.isEmpty() && binary([&](const TMP4Atom& a) { return IsFreeformOf(a, mean, name); }, false))
            return refuse(QStringLiteral("the item holds binary data"));
        SetFreeform(tag, mean, name, TextDatas(values));
        return true;
    }
    const bool latin = std::all_of(edit.Name.begin(), edit.Name.end(), [](QChar c) { return c.unicode() <= 0xFF; });
    const TAtomName id = edit.Name.toLatin1();
    if (!latin || id.size() != 4 || id == kFreeform)
        return refuse(QStringLiteral("an item name has four characters"));
    if (id == kCover)
        return refuse(QStringLiteral("pictures are changed as covers"));
    if (values.size() > 1 && (id == kTrackPair || id == kDiscPair))
        return refuse(QStringLiteral("the item holds one value"));
    if (id == kTrackPair || id == kDiscPair) {
        int number = 0, total = 0;
        if (!values.isEmpty() && !ParsePair(values.front(), number, total))
            return refuse(QStringLiteral("\"%1\" is not a number or \"N/M\"").arg(values.front()));
        if (id == kTrackPair)
            tag.SetTrack(number, total);
        else
            tag.SetDisc(number, total);
        return true;
    }
    const TMP4Atom* existing = tag.FindAtom(id);
    const TMP4AtomData* first = existing ? existing->Data(0) : nullptr;
    const int width = IntegerWidth(id, first);
    if (!values.isEmpty() && binary([&](const TMP4Atom& a) { return a.ID == id; }, true))
        return refuse(QStringLiteral("the item holds binary data"));
    if (width == 0 || values.isEmpty()) {
        SetItem(tag, id, TextDatas(values));
        return true;
    }
    // A number keeps the type the item has; a new one is signed, as iTunes writes them ("gnre" has no type).
    const uint32_t type = first && !first->Data.isEmpty() ? first->DataType : id == "gnre" ? mdtImplicit : mdtSigned;
    TItemDatas datas;
    for (const QString& v : values) {
        bool ok = false;
        const qlonglong n = v.trimmed().toLongLong(&ok);
        const bool fits = width == 8 || (n >= 0 ? uint64_t(n) >> (8 * width) == 0
                                                : type == mdtSigned && n >= -(qlonglong(1) << (8 * width - 1)));
        if (!ok || !fits)
            return refuse(QStringLiteral("\"%1\" is not a number the item can hold").arg(v));
        datas.emplace_back(type, BigEndian(uint64_t(n), width));
    }
    SetItem(tag, id, datas);
    return true;
}

}   // namespace

bool ReadMP4Fields(const QString& fileName, TTagFields& fields)
{
    fields.clear();
    TMP4Tag& tag = SharedMP4Tag();
    TFileSource file(fileName);
    if (!file.OpenForReading()) {
        SetLastWriteError(file.errorString());
        return false;
    }
    TMP4FileSource source(file);
    const int status = tag.LoadFromSource(source, fileName, TPictureData::Skip);
    if (status != tsDone && status != tsNoTag) {
        SetLastWriteError(tag.LastError());
        return false;
    }
    for (const auto& atom : tag.Atoms)
        ListItem(*atom, fields);
    return true;
}

bool WriteMP4Fields(const QString& fileName, const TTagFieldEdits& edits)
{
    QString error;
    const bool ok = EditMP4TagChecked(
        fileName,
        [&](TMP4Tag& tag, QString& why) {
            for (const TTagFieldEdit& edit : edits)
                if (!ApplyFieldEdit(tag, edit, why))
                    return false;
            return true;
        },
        &error);
    if (!ok)
        SetLastWriteError(error);
    return ok;
}

void RegisterMp4Song()
{
    TSongFormat row;
    row.Extensions = {QStringLiteral(".mp4"), QStringLiteral(".m4a"), QStringLiteral(".m4b")};
    row.Read = ReadMP4;
    row.Write = WriteMP4;
    row.ReadFields = ReadMP4Fields;
    row.WriteFields = WriteMP4Fields;
    RegisterSongFormat(row);
}
