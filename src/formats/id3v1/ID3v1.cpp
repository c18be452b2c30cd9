// Reading and writing the ID3v1 tag and the Lyrics3 v2.00 block at the end of a file.
#include "formats/id3v1/ID3v1.h"

#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/TagStatus.h"
#include "platform/FileEdit.h"
#include "platform/CodePage.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const kGenres[] = {
    "Blues",
    "Classic Rock",
    "Country",
    "Dance",
    "Disco",
    "Funk",
    "Grunge",
    "Hip-Hop",
    "Jazz",
    "Metal",
    "New Age",
    "Oldies",
    "Other",
    "Pop",
    "R&B",
    "Rap",
    "Reggae",
    "Rock",
    "Techno",
    "Industrial",
    "Alternative",
    "Ska",
    "Death Metal",
    "Pranks",
    "Soundtrack",
    "Euro-Techno",
    "Ambient",
    "Trip-Hop",
    "Vocal",
    "Jazz+Funk",
    "Fusion",
    "Trance",
    "Classical",
    "Instrumental",
    "Acid",
    "House",
    "Game",
    "Sound Clip",
    "Gospel",
    "Noise",
    "Alt. Rock",
    "Bass",
    "Soul",
    "Punk",
    "Space",
    "Meditative",
    "Instrumental Pop",
    "Instrumental Rock",
    "Ethnic",
    "Gothic",
    "Darkwave",
    "Techno-Industrial",
    "Electronic",
    "Pop-Folk",
    "Eurodance",
    "Dream",
    "Southern Rock",
    "Comedy",
    "Cult",
    "Gangsta Rap",
    "Top 40",
    "Christian Rap",
    "Pop/Funk",
    "Jungle",
    "Native American",
    "Cabaret",
    "New Wave",
    "Psychadelic",
    "Rave",
    "Showtunes",
    "Trailer",
    "Lo-Fi",
    "Tribal",
    "Acid Punk",
    "Acid Jazz",
    "Polka",
    "Retro",
    "Musical",
    "Rock & Roll",
    "Hard Rock",
    "Folk",
    "Folk/Rock",
    "National Folk",
    "Swing",
    "Fast-Fusion",
    "Bebob",
    "Latin",
    "Revival",
    "Celtic",
    "Bluegrass",
    "Avantgarde",
    "Gothic Rock",
    "Progressive Rock",
    "Psychedelic Rock",
    "Symphonic Rock",
    "Slow Rock",
    "Big Band",
    "Chorus",
    "Easy Listening",
    "Acoustic",
    "Humour",
    "Speech",
    "Chanson",
    "Opera",
    "Chamber Music",
    "Sonata",
    "Symphony",
    "Booty Bass",
    "Primus",
    "Porn Groove",
    "Satire",
    "Slow Jam",
    "Club",
    "Tango",
    "Samba",
    "Folklore",
    "Ballad",
    "Power Ballad",
    "Rhythmic Soul",
    "Freestyle",
    "Duet",
    "Punk Rock",
    "Drum Solo",
    "A Cappella",
    "Euro-House",
    "Dance Hall",
    "Goa",
    "Drum & Bass",
    "Club-House",
    "Hardcore",
    "Terror",
    "Indie",
    "BritPop",
    "Negerpunk",
    "Polsk Punk",
    "Beat",
    "Christian Gangsta Rap",
    "Heavy Metal",
    "Black Metal",
    "Crossover",
    "Contemporary Christian",
    "Christian Rock",
    "Merengue",
    "Salsa",
    "Thrash Metal",
    "Anime",
    "JPop",
    "Synthpop",
};
constexpr int kGenreCount = int(sizeof(kGenres) / sizeof(kGenres[0]));
static_assert(kGenreCount == 148);

const char* const kLyricsFields[] = {"IND", "LYR", "INF", "AUT", "EAL", "EAR", "ETT", "IMG"};

bool LowChar(QChar c) { return c.unicode() <= 0x20; }

QString TrimRightLow(QString s)
{
    qsizetype n = s.size();
    while (n > 0 && LowChar(s.at(n - 1)))
        --n;
    s.truncate(n);
    return s;
}

QString TrimLow(const QString& s)
{
    qsizetype from = 0;
    while (from < s.size() && LowChar(s.at(from)))
        ++from;
    return TrimRightLow(s.mid(from));
}

// An ID3v1 field: up to its first zero byte, in the 8-bit code page.
QString Field(const char* p, int size)
{
    int n = 0;
    while (n < size && p[n] != 0)
        ++n;
    return TrimRightLow(TagAnsiToUnicode(p, n));
}

bool AllDigits(const QByteArray& b)
{
    if (b.isEmpty())
        return false;
    for (const char c : b)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// What stands at the end of a file: the ID3v1 tag and the Lyrics3 block before it.
struct TTail {
    bool ID3 = false;
    QByteArray ID3Bytes;
    bool Lyrics = false;
    int LyricsSize = 0;   // the block's size field
    qint64 Size() const { return (Lyrics ? LyricsSize + 15 : 0) + (ID3 ? 128 : 0); }
};

bool DetectTail(QIODevice& file, TTail& tail)
{
    const qint64 size = file.size();
    // The ID3v1 tag and the Lyrics3 end marker before it in one read.
    const qint64 span = std::min<qint64>(size, 143);
    const QByteArray last = ReadAt(file, size - span, span);
    if (last.size() != span)
        return false;
    if (size >= 128) {
        tail.ID3Bytes = last.right(128);
        tail.ID3 = tail.ID3Bytes.startsWith("TAG");
    }
    const qint64 t = tail.ID3 ? 143 : 15;
    if (size < t)
        return true;
    const QByteArray end = last.mid(span - t, 15);
    if (end.mid(6, 9) != "LYRICS200")
        return true;
    const QByteArray digits = end.left(6);
    const int s = AllDigits(digits) ? digits.toInt() : 0;
    if (s <= 0 || s + t > size)
        return true;
    if (ReadAt(file, size - s - t, 11) != "LYRICSBEGIN")
        return true;   // a damaged trailer counts as none
    tail.Lyrics = true;
    tail.LyricsSize = s;
    return true;
}

}   // namespace

int ID3v1GenreCount() { return kGenreCount; }

QString ID3v1GenreName(int index)
{
    return index >= 0 && index < kGenreCount ? QString::fromLatin1(kGenres[index]) : QString();
}

uint8_t ID3v1GenreIndex(const QString& name)
{
    for (int i = 0; i < kGenreCount; ++i)
        if (name.compare(QLatin1String(kGenres[i]), Qt::CaseInsensitive) == 0)
            return uint8_t(i);
    return 255;
}

void TID3v1::ResetData()
{
    FExists = false;
    FVersionID = 1;
    FTitle.clear();
    FArtist.clear();
    FAlbum.clear();
    FYear.clear();
    FComment.clear();
    FTrack = 0;
    FGenreID = 255;
    FExists2 = false;
    FLyrics2Size = 0;
    Lyrics.clear();
    Writer.clear();
    FArtist2.clear();
    FAlbum2.clear();
    FTitle2.clear();
    FComment2.clear();
    FIMG.clear();
    FCodePage = 0;
}

void TID3v1::SetLong(const QString& text, QString& shortField, QString& longField)
{
    shortField = TrimRightLow(text);
    if (shortField.size() > 30)
        longField = shortField;
    else
        longField.clear();
}

void TID3v1::SetYear(const QString& text) { FYear = TrimRightLow(text).left(4); }

bool TID3v1::ReadFromFile(const QString& fileName)
{
    ResetData();
    TFileSource file(fileName);
    if (!file.OpenForReading())
        return false;
    return ReadFromFile(file);
}

bool TID3v1::ReadFromFile(QIODevice& file)
{
    ResetData();
    TTail tail;
    if (!DetectTail(file, tail))
        return false;
    if (tail.ID3) {
        const char* p = tail.ID3Bytes.constData();
        FExists = true;
        SetTitle(Field(p + 3, 30));
        SetArtist(Field(p + 33, 30));
        SetAlbum(Field(p + 63, 30));
        SetYear(Field(p + 93, 4));
        const uint8_t b125 = uint8_t(p[125]), b126 = uint8_t(p[126]);
        if ((b125 == 0 && b126 != 0) || (b125 == ' ' && b126 != ' ')) {
            FVersionID = 2;
            SetComment(Field(p + 97, 28));
            FTrack = b126;
        } else {
            FVersionID = 1;
            SetComment(Field(p + 97, 30));
        }
        FGenreID = uint8_t(p[127]);
    }
    if (tail.Lyrics) {
        const qint64 t = tail.ID3 ? 143 : 15;
        const QByteArray block = ReadAt(file, file.size() - tail.LyricsSize - t, tail.LyricsSize);
        if (block.size() != tail.LyricsSize)
            return false;
        FExists2 = true;
        FLyrics2Size = tail.LyricsSize;
        qsizetype pos = 11;
        while (pos + 8 <= block.size()) {
            const QByteArray id = block.mid(pos, 3);
            const QByteArray digits = block.mid(pos + 3, 5);
            if (!AllDigits(digits) || std::find_if(std::begin(kLyricsFields), std::end(kLyricsFields),
                                                   [&](const char* f) { return id == f; }) == std::end(kLyricsFields))
                break;
            const int n = digits.toInt();
            const QString value = TrimLow(TagAnsiToUnicode(block.mid(pos + 8, n)));
            pos += 8 + n;
            if (id == "LYR") {
                QString lyrics = value;
                lyrics.replace(QLatin1String("\r"), QLatin1String("\r\n"));
                lyrics.replace(QLatin1String("\r\n\n"), QLatin1String("\r\n"));
                Lyrics = lyrics;
            } else if (id == "INF") {
                SetComment(value);
            } else if (id == "AUT") {
                Writer = value;
            } else if (id == "EAL") {
                SetAlbum(value);
            } else if (id == "EAR") {
                SetArtist(value);
            } else if (id == "ETT") {
                SetTitle(value);
            } else if (id == "IMG") {
                FIMG = value;
            }
        }
    }
    return true;
}

QByteArray TID3v1::BuildTail(bool withLyrics3) const
{
    QByteArray out;
    if (withLyrics3 && (!Lyrics.isEmpty() || !Writer.isEmpty() || !FIMG.isEmpty())) {
        QByteArray block("LYRICSBEGIN");
        block += Lyrics.isEmpty() ? "IND0000200" : "IND0000210";
        const std::pair<const char*, const QString*> fields[] = {
            {"EAL", &FAlbum2}, {"EAR", &FArtist2}, {"ETT", &FTitle2}, {"INF", &FComment2},
            {"AUT", &Writer},  {"LYR", &Lyrics},   {"IMG", &FIMG},
        };
        for (const auto& [id, value] : fields) {
            if (TrimLow(*value).isEmpty())
                continue;
            const QByteArray bytes = TagUnicodeToAnsi(*value, FCodePage).left(99999);   // five digits hold the size
            block += id;
            block += QByteArray::number(bytes.size()).rightJustified(5, '0');
            block += bytes;
        }
        out += block;
        out += QByteArray::number(block.size()).rightJustified(6, '0');
        out += "LYRICS200";
    }
    QByteArray tag(128, '\0');
    std::memcpy(tag.data(), "TAG", 3);
    // A field ends at its first zero byte, as it is read.
    auto bytesOf = [this](const QString& text, int size) {
        QByteArray bytes = TagUnicodeToAnsi(TrimRightLow(text), FCodePage);
        const qsizetype zero = bytes.indexOf('\0');
        return bytes.left(zero >= 0 ? std::min<qsizetype>(zero, size) : size);
    };
    auto put = [&](int at, const QByteArray& bytes) {
        std::memcpy(tag.data() + at, bytes.constData(), size_t(bytes.size()));
    };
    put(3, bytesOf(Title(), 30));
    put(33, bytesOf(Artist(), 30));
    put(63, bytesOf(Album(), 30));
    put(93, bytesOf(FYear, 4));
    QByteArray comment = bytesOf(Comment(), FTrack ? 28 : 30);
    // A 30-byte comment ending in a blank and a character would read back as ID3v1.1 with a track.
    if (!FTrack && comment.size() == 30 && comment[28] == ' ' && comment[29] != ' ')
        comment.truncate(28);
    put(97, comment);
    if (FTrack) {
        tag[125] = 0;
        tag[126] = char(FTrack);
    }
    tag[127] = char(FGenreID);
    return out + tag;
}

bool TID3v1::SaveToFile(const QString& fileName)
{
    return SaveThroughEdit(fileName, [this](TFileEdit& edit) { return SaveInto(edit) ? tsDone : tsWriteError; }) ==
           tsDone;
}

bool TID3v1::SaveInto(TFileEdit& edit)
{
    if (!ReplaceTail(edit, false, false))
        return false;
    FExists = true;
    FExists2 = !Lyrics.isEmpty() || !Writer.isEmpty() || !FIMG.isEmpty();
    FLyrics2Size = FExists2 ? int(BuildTail().size()) - 128 - 15 : 0;
    return true;
}

bool TID3v1::RemoveFromFile(const QString& fileName, bool bLyr2Only)
{
    const auto remove = [&](TFileEdit& edit) {
        return ReplaceTail(edit, bLyr2Only, !bLyr2Only) ? tsDone : tsWriteError;
    };
    if (SaveThroughEdit(fileName, remove) != tsDone)
        return false;
    FExists2 = false;
    FLyrics2Size = 0;
    if (!bLyr2Only)
        FExists = false;
    return true;
}

bool TID3v1::RemoveInto(TFileEdit& edit)
{
    if (!ReplaceTail(edit, false, true))
        return false;
    FExists = FExists2 = false;
    FLyrics2Size = 0;
    return true;
}

// The new tail takes the old one's place; the file is cut or grown to fit.
bool TID3v1::ReplaceTail(TFileEdit& edit, bool keepOnlyID3v1, bool removeAll)
{
    SetFileErrorText(QString());
    QIODevice& file = edit.Content();
    TTail tail;
    if (!DetectTail(file, tail)) {
        SetFileErrorText(file.errorString());
        return false;
    }
    QByteArray newTail;
    if (keepOnlyID3v1)
        newTail = tail.ID3 ? tail.ID3Bytes : QByteArray();
    else if (!removeAll)
        newTail = BuildTail();
    const qint64 size = edit.Size();
    const qint64 cut = size - tail.Size();
    const QByteArray oldTail = ReadAt(file, cut, tail.Size());
    if (oldTail.size() != tail.Size()) {
        SetFileErrorText(file.errorString());
        return false;
    }
    if (oldTail == newTail)
        return true;
    if (newTail.size() < oldTail.size())
        edit.Resize(cut + newTail.size());
    edit.WriteAt(cut, newTail);
    return true;
}
