// The song fields in Vorbis comments, shared by the FLAC and Ogg rows: one table of comment names, read and
// written the same way through either tag class, the raw comments, and the load and save around a write.
#pragma once

#include "formats/flac/FlacTag.h"
#include "formats/ogg/OpusTag.h"
#include "formats/toolkit/TagStatus.h"
#include "metadata/KeyedSongFields.h"
#include "metadata/Song.h"
#include "metadata/SongIO.h"
#include "platform/FileEdit.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

// In the order a write appends the comments a file does not have yet.
inline constexpr TKeyedField kVorbisFields[] = {
    {&TSong::Title, {"TITLE"}},
    {&TSong::Artist, {"ARTIST"}},
    {&TSong::Album, {"ALBUM"}},
    {&TSong::Genre, {"GENRE"}},
    {&TSong::Year, {"DATE"}},
    {&TSong::Comment, {"COMMENT"}},
    {&TSong::Composer, {"COMPOSER"}},
    {&TSong::Copyright, {"COPYRIGHT"}},
    {&TSong::URL, {"URL"}},
    {&TSong::Encoder, {"ENCODER"}},
    {&TSong::Lyrics, {"LYRICS"}},
    {&TSong::Band, {"ALBUMARTIST", "ALBUM ARTIST"}},
    {&TSong::Publisher, {"LABEL", "PUBLISHER", "ORGANIZATION"}},
    {&TSong::Compilation, {"COMPILATION"}},
    {&TSong::ArtistSort, {"ARTISTSORT"}},
    {&TSong::AlbumArtistSort, {"ALBUMARTISTSORT"}},
    {&TSong::AlbumSort, {"ALBUMSORT"}},
    {&TSong::TitleSort, {"TITLESORT"}},
    {&TSong::OriginalDate, {"ORIGINALDATE"}},
    {&TSong::BPM, {"BPM"}},
    {&TSong::ISRC, {"ISRC"}},
    {&TSong::CatalogNumber, {"CATALOGNUMBER"}},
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

inline constexpr TKeyedNumber kVorbisNumbers[] = {
    {&TSong::Track, &TSong::TrackTotal, "TRACKNUMBER", {"TRACKTOTAL", "TOTALTRACKS"}},
    {&TSong::Disc, &TSong::DiscTotal, "DISCNUMBER", {"DISCTOTAL", "TOTALDISCS"}},
};

inline constexpr TKeyedFormat kVorbisFormat{kVorbisFields, kVorbisNumbers, false};

// A field's text as a Vorbis comment holds it: lines end in LF there (the editor's memos give CR LF).
inline QString VorbisCommentText(const QString& value)
{
    if (!value.contains(QLatin1Char('\r')))
        return value;
    QString text = value;
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// The comment lists of both tag classes seen alike.
inline int CommentCount(const TFlacTag& tag) { return tag.Count(); }
inline const QByteArray& CommentName(const TFlacTag& tag, int i) { return tag.Tags[size_t(i)]->Name; }
inline bool CommentIsText(const TFlacTag& tag, int i) { return tag.Tags[size_t(i)]->Format == vcfText; }
inline QString CommentText(const TFlacTag& tag, int i) { return tag.Tags[size_t(i)]->GetAsText(); }
inline void SetCommentText(TFlacTag& tag, int i, const QString& text)
{
    TVorbisComment& c = *tag.Tags[size_t(i)];
    c.Stream = text.toUtf8();
    c.Format = vcfText;
}
inline void DeleteComment(TFlacTag& tag, int i) { tag.DeleteFrame(i); }
inline void InsertComment(TFlacTag& tag, int i, const QByteArray& name, const QString& text)
{
    tag.InsertTextTag(i, name, text);
}

inline int CommentCount(const TOpusTag& tag) { return tag.Count(); }
inline const QByteArray& CommentName(const TOpusTag& tag, int i) { return tag.Frames[i].Name; }
inline bool CommentIsText(const TOpusTag& tag, int i) { return tag.Frames[i].Format == otffText; }
inline QString CommentText(const TOpusTag& tag, int i) { return tag.Frames[i].GetAsText(); }
inline void SetCommentText(TOpusTag& tag, int i, const QString& text)
{
    // Set directly: an empty value read from a file stays a comment.
    tag.Frames[i].SetAsText(text);
}
inline void DeleteComment(TOpusTag& tag, int i) { tag.DeleteFrame(i); }
inline void InsertComment(TOpusTag& tag, int i, const QByteArray& name, const QString& text)
{
    tag.InsertTextFrame(i, name, text);
}

// Comment names are ASCII and match ignoring its case only: bytes of other names compare as they are.
inline bool SameCommentName(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    for (qsizetype i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

// The comments of Name get Values in their places, more values go right after the last of them (or at the
// end), fewer leave the later ones out; comments of other names keep their bytes and order. True when
// anything changed.
template <class TCommentTag>
bool SetVorbisCommentValues(TCommentTag& tag, const QByteArray& name, const QStringList& values)
{
    bool changed = false;
    std::vector<int> at;
    for (int i = 0; i < CommentCount(tag); ++i)
        if (SameCommentName(CommentName(tag, i), name))
            at.push_back(i);
    const qsizetype kept = qMin(qsizetype(at.size()), values.size());
    for (qsizetype k = 0; k < kept; ++k) {
        const QString value = VorbisCommentText(values[k]);
        if (!CommentIsText(tag, at[size_t(k)]) || CommentText(tag, at[size_t(k)]) != value) {
            SetCommentText(tag, at[size_t(k)], value);
            changed = true;
        }
    }
    for (size_t k = at.size(); k-- > size_t(kept);) {
        DeleteComment(tag, at[k]);
        changed = true;
    }
    int next = kept > 0 ? at[size_t(kept) - 1] + 1 : CommentCount(tag);
    for (qsizetype k = kept; k < values.size(); ++k) {
        InsertComment(tag, next++, name.toUpper(), VorbisCommentText(values[k]));
        changed = true;
    }
    return changed;
}

// The accessor of KeyedSongFields.h over either tag class; the read looks every name up in one index made
// by a single pass over the comments.
template <class TCommentTag>
class TVorbisCommentAccess {
public:
    explicit TVorbisCommentAccess(TCommentTag& tag) : FTag(tag) {}

    bool Has(const char* name) const { return Find(name) >= 0; }
    QString Text(const char* name) const
    {
        const int i = Find(name);
        return i < 0 ? QString() : CommentText(FTag, i);
    }
    void Set(const char* name, const QString& text)
    {
        std::vector<int> at;
        for (int i = 0; i < CommentCount(FTag); ++i)
            if (SameCommentName(CommentName(FTag, i), name))
                at.push_back(i);
        FIndexed = false;
        if (at.empty()) {
            if (!text.isEmpty())
                InsertComment(FTag, CommentCount(FTag), QByteArray(name), text);
            return;
        }
        // The first comment of the name keeps its place and the others go: the field has one value now.
        for (size_t k = at.size(); k-- > (text.isEmpty() ? 0 : 1);)
            DeleteComment(FTag, at[k]);
        if (!text.isEmpty() && CommentText(FTag, at[0]) != text)
            SetCommentText(FTag, at[0], text);
    }
    QString Stored(const QString& value) const { return VorbisCommentText(value); }
    QStringList Values(const char* name) const
    {
        QStringList values;
        for (int i = 0; i < CommentCount(FTag); ++i)
            if (CommentIsText(FTag, i) && SameCommentName(CommentName(FTag, i), name))
                values << CommentText(FTag, i);
        return values;
    }
    void SetValues(const char* name, const QStringList& values)
    {
        FIndexed = false;
        SetVorbisCommentValues(FTag, QByteArray(name), values);
    }

private:
    int Find(const char* name) const
    {
        if (!FIndexed) {
            FIndex.clear();
            for (int i = CommentCount(FTag); i-- > 0;)
                FIndex.insert(CommentName(FTag, i).toUpper(), i);   // the first of a name wins
            FIndexed = true;
        }
        return FIndex.value(QByteArray::fromRawData(name, qsizetype(qstrlen(name))), -1);
    }

    TCommentTag& FTag;
    mutable QHash<QByteArray, int> FIndex;
    mutable bool FIndexed = false;
};

template <class TCommentTag>
void ReadVorbisCommentFields(TCommentTag& tag, TSong& song)
{
    ReadKeyedFields(TVorbisCommentAccess<TCommentTag>(tag), kVorbisFormat, song);
}

// A field that is empty and has no comment gets none: a save adds nothing the user did not ask for.
template <class TCommentTag>
void WriteVorbisCommentFields(TCommentTag& tag, const TSong& song)
{
    TVorbisCommentAccess<TCommentTag> access(tag);
    WriteKeyedFields(access, kVorbisFormat, song);
}

// Pictures are edited as covers, never as raw comments.
inline bool PictureCommentName(const QByteArray& name)
{
    return SameCommentName(name, "METADATA_BLOCK_PICTURE") || SameCommentName(name, "COVERART");
}

// Every text comment but pictures, by its name in upper case, in the file's order.
template <class TCommentTag>
void ReadVorbisRawFields(const TCommentTag& tag, TTagFields& fields)
{
    for (int i = 0; i < CommentCount(tag); ++i) {
        const QByteArray& name = CommentName(tag, i);
        if (CommentIsText(tag, i) && !PictureCommentName(name))
            fields.push_back({QString::fromUtf8(name.toUpper()), CommentText(tag, i)});
    }
}

// Why Name cannot be given to a comment, or empty. A name the file already holds may be edited as it is;
// a new one must be what the format allows: printable ASCII without "=".
template <class TCommentTag>
QString VorbisRawNameProblem(const TCommentTag& tag, const QByteArray& name)
{
    if (PictureCommentName(name))
        return QStringLiteral("pictures are changed as covers, not as the comment %1").arg(QString::fromUtf8(name));
    for (int i = 0; i < CommentCount(tag); ++i)
        if (SameCommentName(CommentName(tag, i), name))
            return {};
    if (name.isEmpty())
        return QStringLiteral("a comment needs a name");
    for (const char c : name)
        if (uchar(c) < 0x20 || uchar(c) > 0x7D || c == '=')
            return QStringLiteral("\"%1\" is no Vorbis comment name: printable ASCII without \"=\" only")
                .arg(QString::fromUtf8(name));
    return {};
}

// Applies Edits as SetVorbisCommentValues does. False, with the tag unchanged and LastWriteError set, when a
// name cannot be used. Changed tells whether anything differs from what the file holds.
template <class TCommentTag>
bool ApplyVorbisRawEdits(TCommentTag& tag, const TTagFieldEdits& edits, bool& changed)
{
    changed = false;
    for (const TTagFieldEdit& e : edits) {
        const QString problem = VorbisRawNameProblem(tag, e.Name.toUtf8());
        if (!problem.isEmpty()) {
            SetLastWriteError(problem);
            return false;
        }
    }
    for (const TTagFieldEdit& e : edits)
        changed = SetVorbisCommentValues(tag, e.Name.toUtf8(), e.Values) || changed;
    return true;
}

// Reads the comments of Edit's file for a write: true when Accept takes the status the load gives; else
// false, with LastWriteError set to Why(status) (saving would replace what the file holds with what we have).
template <class TCommentTag, class TAccept, class TWhy>
bool LoadCommentsForWrite(TCommentTag& tag, TFileEdit& edit, TAccept accept, TWhy why)
{
    if (edit.Size() == 0) {
        tag.Clear();
        SetLastWriteError(QStringLiteral("the file is empty"));
        return false;
    }
    const int status = tag.LoadFromDevice(edit.Content(), edit.Path());
    if (accept(status))
        return true;
    SetLastWriteError(why(status));
    return false;
}

template <class TCommentTag>
bool SaveCommentsAndCommit(TCommentTag& tag, TFileEdit& edit)
{
    if (tag.SaveInto(edit) != tsDone) {
        SetLastWriteError(tag.LastError());
        return false;
    }
    return CommitSongEdit(edit);
}
