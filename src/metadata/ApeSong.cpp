// APE songs: fields from the text items of the APE tag, properties from the Monkey's Audio header.
#include "metadata/ApeSong.h"

#include "formats/monkey/Monkey.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/TagStatus.h"
#include "metadata/KeyedSongFields.h"
#include "metadata/SongIO.h"

namespace {

// The item keys as written, with the song field each one holds; keys match ignoring case.
constexpr TKeyedField kItems[] = {
    {&TSong::Title, {"Title"}},
    {&TSong::Artist, {"Artist"}},
    {&TSong::Album, {"Album"}},
    {&TSong::Year, {"Year"}},
    {&TSong::Genre, {"Genre"}},
    {&TSong::Comment, {"Comment"}},
    {&TSong::Composer, {"Composer"}},
    // Older taggers kept the album artist as "Band": such a file goes on holding it there.
    {&TSong::Band, {"Album Artist", "Band", "ALBUMARTIST"}},
    {&TSong::Copyright, {"Copyright"}},
    {&TSong::URL, {"URL"}},
    {&TSong::Encoder, {"Encoder"}},
    {&TSong::Publisher, {"Label", "Publisher"}},
    {&TSong::Lyrics, {"Lyrics"}},
    {&TSong::Compilation, {"Compilation"}},
    {&TSong::ArtistSort, {"ArtistSort"}},
    {&TSong::AlbumArtistSort, {"AlbumArtistSort"}},
    {&TSong::AlbumSort, {"AlbumSort"}},
    {&TSong::TitleSort, {"TitleSort"}},
    // TagLib's name for it; "Original Date" is what some taggers write.
    {&TSong::OriginalDate, {"ORIGINALDATE", "Original Date"}},
    {&TSong::BPM, {"BPM"}},
    {&TSong::ISRC, {"ISRC"}},
    {&TSong::CatalogNumber, {"CatalogNumber"}},
    {&TSong::MusicBrainzRecordingId, {"MUSICBRAINZ_TRACKID"}},
    {&TSong::MusicBrainzTrackId, {"MUSICBRAINZ_RELEASETRACKID"}},
    {&TSong::MusicBrainzReleaseId, {"MUSICBRAINZ_ALBUMID"}},
    {&TSong::MusicBrainzReleaseGroupId, {"MUSICBRAINZ_RELEASEGROUPID"}},
    {&TSong::MusicBrainzArtistId, {"MUSICBRAINZ_ARTISTID"}},
    {&TSong::MusicBrainzAlbumArtistId, {"MUSICBRAINZ_ALBUMARTISTID"}},
    {&TSong::MusicBrainzDiscId, {"MUSICBRAINZ_DISCID"}},
    {&TSong::DiscogsReleaseId, {"DISCOGS_RELEASE_ID"}},
    {&TSong::ReplayGainTrackGain, {"REPLAYGAIN_TRACK_GAIN"}},
    {&TSong::ReplayGainTrackPeak, {"REPLAYGAIN_TRACK_PEAK"}},
    {&TSong::ReplayGainAlbumGain, {"REPLAYGAIN_ALBUM_GAIN"}},
    {&TSong::ReplayGainAlbumPeak, {"REPLAYGAIN_ALBUM_PEAK"}},
};

// "Track" and "Disc" hold "N/M"; totals in items of their own are what other taggers may leave.
constexpr TKeyedNumber kNumbers[] = {
    {&TSong::Track, &TSong::TrackTotal, "Track", {"TRACKTOTAL", "TOTALTRACKS"}},
    {&TSong::Disc, &TSong::DiscTotal, "Disc", {"DISCTOTAL", "TOTALDISCS"}},
};

constexpr TKeyedFormat kApeFormat{kItems, kNumbers, true};

// The values of a text item: several are separated by a zero byte.
QStringList ItemValues(const TAPEv2Frame& frame) { return frame.GetAsText().split(QChar(0)); }

bool SameKey(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The accessor of KeyedSongFields.h over the text items; binary items and links are never touched. Of two
// text items with one key the later one is read.
class TApeItemAccess {
public:
    explicit TApeItemAccess(TAPEv2Tag& tag) : FTag(tag) {}

    bool Has(const char* name) const { return Find(name) >= 0; }
    QString Text(const char* name) const
    {
        const int i = Find(name);
        return i < 0 ? QString() : ItemValues(*FTag.Frames[size_t(i)]).first();
    }
    void Set(const char* name, const QString& text) { Set(QString::fromUtf8(name), text); }
    void Set(const QString& key, const QString& text)
    {
        int first = -1;
        for (int i = FTag.FrameCount(); i-- > 0;) {
            const TAPEv2Frame& f = *FTag.Frames[size_t(i)];
            if (f.Format != ffText || !SameKey(f.Name, key))
                continue;
            if (first >= 0)
                FTag.DeleteFrame(first);
            first = i;
        }
        if (text.trimmed().isEmpty()) {
            if (first >= 0)
                FTag.DeleteFrame(first);
        } else if (first < 0) {
            FTag.AddTextFrame(key, text);
        } else if (FTag.Frames[size_t(first)]->GetAsText() != text) {
            FTag.Frames[size_t(first)]->SetAsText(text);
        }
    }
    QString Stored(const QString& value) const { return value; }
    QStringList Values(const char* name) const
    {
        const int i = Find(name);
        return i < 0 ? QStringList() : ItemValues(*FTag.Frames[size_t(i)]);
    }
    void SetValues(const char* name, const QStringList& values) { Set(name, values.join(QChar(0))); }

private:
    int Find(const char* name) const
    {
        const QString key = QLatin1String(name);
        for (int i = FTag.FrameCount(); i-- > 0;) {
            const TAPEv2Frame& f = *FTag.Frames[size_t(i)];
            if (f.Format == ffText && SameKey(f.Name, key))
                return i;
        }
        return -1;
    }

    TAPEv2Tag& FTag;
};

// Loads the file of Edit for a write: false, with LastWriteError set, unless it is a Monkey's Audio file whose
// APE tag was read whole (or that has none).
bool LoadForWrite(TMonkey& monkey, TFileEdit& edit)
{
    monkey.LoadFromDevice(edit.Content(), edit.Path());
    // A tag alone would make an empty or foreign file look like a song.
    if (!monkey.Valid()) {
        SetLastWriteError(edit.Size() == 0 ? QStringLiteral("the file is empty")
                                           : QStringLiteral("not a Monkey's Audio file (no readable \"MAC \" header)"));
        return false;
    }
    const int loaded = monkey.APETagStatus();
    // A tag we could not read whole would lose the items we did not understand.
    if (loaded != tsDone && loaded != tsNoTag) {
        SetLastWriteError(TagStatusText(loaded));
        return false;
    }
    return true;
}

bool SaveAndCommit(TAPEv2Tag& tag, TFileEdit& edit)
{
    SetFileErrorText(QString());
    const int status = tag.SaveInto(edit);
    // No item left and no tag in the file: nothing had to be written, and nothing is lost.
    if (status == tsNothingToWrite)
        return true;
    if (status != tsDone) {
        SetLastWriteError(FileErrorText().isEmpty() ? TagStatusText(status) : FileErrorText());
        return false;
    }
    return CommitSongEdit(edit);
}

bool ReadApeRawFields(const QString& fileName, TTagFields& fields)
{
    TMonkey& monkey = SharedMonkey();
    monkey.LoadFromFile(fileName);
    const int status = monkey.APETagStatus();
    if (status != tsDone && status != tsNoTag) {
        SetLastWriteError(TagStatusText(status));
        return false;
    }
    for (const auto& frame : monkey.APEtag().Frames)
        if (frame->Format == ffText)
            for (const QString& value : ItemValues(*frame))
                fields.push_back({frame->Name, value});
    return true;
}

// Why Key cannot be edited as text, or empty. A key the tag already has as text may be edited as it is; a
// new one must be what the format allows.
QString RawKeyProblem(const TAPEv2Tag& tag, const QString& key)
{
    bool text = false, other = false;
    for (const auto& f : tag.Frames)
        if (SameKey(f->Name, key))
            (f->Format == ffText ? text : other) = true;
    if (text)
        return {};
    if (other)
        return QStringLiteral("the APE item \"%1\" holds binary data or a link, not text").arg(key);
    static const QStringList reserved = {QStringLiteral("ID3"), QStringLiteral("TAG"), QStringLiteral("OggS"),
                                         QStringLiteral("MP+")};
    bool ascii = key.size() >= 2 && key.size() <= 255;
    for (const QChar c : key)
        ascii = ascii && c.unicode() >= 0x20 && c.unicode() <= 0x7E;
    if (!ascii || reserved.contains(key, Qt::CaseInsensitive))
        return QStringLiteral("\"%1\" is no APE item key: 2 to 255 printable ASCII characters, not ID3, TAG, "
                              "OggS or MP+")
            .arg(key);
    return {};
}

bool WriteApeRawFields(const QString& fileName, const TTagFieldEdits& edits)
{
    TFileEdit edit(fileName);
    if (!OpenSongEdit(edit))
        return false;
    TMonkey& monkey = SharedMonkey();
    if (!LoadForWrite(monkey, edit))
        return false;
    TAPEv2Tag& tag = monkey.APEtag();
    for (const TTagFieldEdit& e : edits) {
        const QString problem = RawKeyProblem(tag, e.Name);
        if (!problem.isEmpty()) {
            SetLastWriteError(problem);
            return false;
        }
    }
    bool changed = false;
    TApeItemAccess access(tag);
    for (const TTagFieldEdit& e : edits) {
        // Several values share one item, each after a zero byte; an APE item is never empty.
        QStringList values = e.Values;
        values.removeAll(QString());
        const QString joined = values.join(QChar(0));
        int present = 0;
        QString now;
        for (const auto& f : tag.Frames)
            if (f->Format == ffText && SameKey(f->Name, e.Name)) {
                now = f->GetAsText();
                ++present;
            }
        if (present == (joined.isEmpty() ? 0 : 1) && now == joined)
            continue;
        access.Set(e.Name, joined);
        changed = true;
    }
    return !changed || SaveAndCommit(tag, edit);
}

}   // namespace

TMonkey& SharedMonkey()
{
    static thread_local TMonkey monkey;   // one per thread: several files may be written at once
    return monkey;
}

void ReadAPE(const QString& fileName, TSong& song)
{
    TMonkey& monkey = SharedMonkey();
    monkey.LoadFromFile(fileName);
    ReadKeyedFields(TApeItemAccess(monkey.APEtag()), kApeFormat, song);
    TSongPerformance& p = song.Performance;
    p.FileSize = monkey.FileSize();
    p.Duration = monkey.Duration();
    p.BitRateInt = monkey.Bitrate();
    p.BitRate = QString::number(monkey.Bitrate());
    p.SampleRate = QString::number(monkey.SampleRate());
    p.Channel = QString::number(monkey.Channels());
}

bool WriteAPE(const QString& fileName, const TSong& song)
{
    TFileEdit edit(fileName);
    if (!OpenSongEdit(edit))
        return false;
    TMonkey& monkey = SharedMonkey();
    if (!LoadForWrite(monkey, edit))
        return false;
    TApeItemAccess access(monkey.APEtag());
    WriteKeyedFields(access, kApeFormat, song);
    return SaveAndCommit(monkey.APEtag(), edit);
}

void RegisterApeSong()
{
    TSongFormat format;
    format.Extensions = {QStringLiteral(".ape")};
    format.Read = ReadAPE;
    format.Write = WriteAPE;
    format.Unkept = KeyedFieldsUnkept(kApeFormat);
    format.ReadFields = ReadApeRawFields;
    format.WriteFields = WriteApeRawFields;
    RegisterSongFormat(format);
}
