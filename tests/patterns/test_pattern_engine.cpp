// The pattern language both ways, table by table, with the corners users hit.
#include "patterns/PatternEngine.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QLocale>

namespace {

TSong Sample()
{
    TSong s;
    s.FileName = QStringLiteral("/music/a b.mp3");
    s.Track = QStringLiteral("3/12");
    s.Title = QStringLiteral("hello world");
    s.Artist = QStringLiteral("The Band");
    s.Album = QStringLiteral("Some-Album");
    s.Year = QStringLiteral("2001");
    s.Genre = QStringLiteral("Rock");
    s.Lyrics = QStringLiteral("la la");
    s.Performance.BitRate = QStringLiteral("VBR 192");
    s.Performance.Duration = 3725.9;
    s.Performance.FileSize = 5242880;
    return s;
}

QString Dp() { return QString(QLocale().decimalPoint()); }

}   // namespace

TEST(ExpandPattern, TokensAndModifiers)
{
    ResetPatternCounter();
    const TSong s = Sample();
    const struct {
        const char* Pattern;
        QString Expected;
    } cases[] = {
        {"<track 2d>-<title>", QStringLiteral("03-hello world")},
        {"<title reg4 spaceto_>", QStringLiteral("Hello_World")},
        {"<TITLE>|< title >|<Title  REG2>", QStringLiteral("hello world|hello world|HELLO WORLD")},
        {"<tilte> stays", QStringLiteral("<tilte> stays")},
        {"<Tilte X> keeps its case", QStringLiteral("<Tilte X> keeps its case")},
        {"<track>", QStringLiteral("3/12")},
        {"<track 1d>|<track 3d>|<track 2d 4d>", QStringLiteral("3|003|0003")},
        {"<track xd>", QStringLiteral("3")},             // no valid width: the value stays cut
        {"<year reg2 first>", QStringLiteral("2001")},   // year takes no modifiers
        {"<album -to_ reg1>", QStringLiteral("some_album")},
        {"<artist spaceto->|<artist first>|<artist dele>", QStringLiteral("The-Band|T|Th Band")},
        {"<artist url>|<album urlclear>", QStringLiteral("The%20Band|SomeAlbum")},
        {"<durat>|<durat sec>", QStringLiteral("62:05|3725")},
        {"<size bt>", QStringLiteral("5242880")},
        {"<bitrate reg1>|<lyrics reg2>", QStringLiteral("VBR 192|LA LA")},
        {"<filename>|<filename ext>|<filename +ext>|<filename path>|<filename full reg2>",
         QStringLiteral("a b|.mp3|a b.mp3|/music/|/MUSIC/A B.MP3")},
        {"<filename drive>", QString()},
        {"<genre> <nothing", QStringLiteral("Rock <nothing")},   // an unclosed "<" ends the expansion
        {"no tokens > here <", QStringLiteral("no tokens > here <")},
        {"", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandPattern(QString::fromUtf8(c.Pattern), s), c.Expected) << c.Pattern;
    EXPECT_EQ(ExpandPattern(QStringLiteral("<size>"), s), QStringLiteral("5") + Dp() + QStringLiteral("00"));
}

TEST(ExpandPattern, ValuesHoldingBracketsAreNeverExpandedAgain)
{
    TSong s;
    s.Title = QStringLiteral("<artist> <x");
    s.Artist = QStringLiteral("A");
    EXPECT_EQ(ExpandPattern(QStringLiteral("<title>-<artist>"), s), QStringLiteral("<artist> <x-A"));
    s.Title.clear();
    EXPECT_EQ(ExpandPattern(QStringLiteral("[<title>]<artist>"), s), QStringLiteral("[]A"));
}

TEST(ExpandPattern, CounterAndStartValuesOverABatch)
{
    const struct {
        const char* Pattern;
        QStringList Expected;
    } cases[] = {
        {"<num>", {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}},
        {"<num |5>", {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")}},
        {"<num |10000>", {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}},
        {"<num |-4>", {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")}},
        {"<num |x>", {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}},
        {"<num |9 2d>", {QStringLiteral("09"), QStringLiteral("10"), QStringLiteral("11")}},
        {"<track |5 2d>", {QStringLiteral("05"), QStringLiteral("06"), QStringLiteral("07")}},
        {"<num |-2147483648>", {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}},
    };
    TSong s = Sample();
    for (const auto& c : cases) {
        ResetPatternCounter();
        QStringList got;
        for (int i = 0; i < 3; ++i) {
            got << ExpandPattern(QString::fromUtf8(c.Pattern), s);
            AdvancePatternCounter();
        }
        EXPECT_EQ(got, c.Expected) << c.Pattern;
    }
    ResetPatternCounter();
}

TEST(ExpandPattern, HugeWidthIsBoundedAndBatchGoesOn)
{
    TSong s;
    s.Track = QStringLiteral("7");
    const QString out = ExpandPattern(QStringLiteral("<track 999999999d>-<track 2d>"), s);
    EXPECT_LE(out.size(), 300);
    EXPECT_TRUE(out.endsWith(QStringLiteral("7-07")));
}

TEST(ExpandPattern, DurationAndSizeCorners)
{
    TSong s;
    const struct {
        double Duration;
        qint64 Size;
        QString Durat;
        QString SizeText;
    } cases[] = {
        {420, 0, QStringLiteral("07:00"), QStringLiteral("0.00")},
        {59.99, 1048576 * 3 / 2, QStringLiteral("00:59"), QStringLiteral("1.50")},
        {6000, qint64(123456789), QStringLiteral("100:00"), QStringLiteral("117.70")},
    };
    for (const auto& c : cases) {
        s.Performance.Duration = c.Duration;
        s.Performance.FileSize = c.Size;
        EXPECT_EQ(ExpandPattern(QStringLiteral("<durat>"), s), c.Durat);
        QString size = c.SizeText;
        size.replace(QLatin1Char('.'), Dp());
        EXPECT_EQ(ExpandPattern(QStringLiteral("<size>"), s), size);
    }
}

TEST(ChangeCase, ModesAndSeparators)
{
    const struct {
        const char* Text;
        int Mode;
        const char* Expected;
    } cases[] = {
        {"the (best) of-all", 4, "The (Best) Of-All"},
        {"one. two! three? four", 3, "One. Two! Three? four"},
        {"(live) at home", 4, "(live) At Home"},         // the second character is never changed
        {"rock'n'roll, baby", 4, "Rock'n'roll, Baby"},   // apostrophe and comma are no separators
        {"a_b=c[d]e{f}g#h%i+j", 4, "A_B=C[D]E{F}G#H%I+J"},
        {"LINE ONE\r\nline two", 3, "Line one\r\nLine two"},
        {"end.  next", 3, "End.  Next"},
        {"MiXeD", 0, "MiXeD"},
        {"MiXeD", 1, "mixed"},
        {"MiXeD", 2, "MIXED"},
        {"MiXeD", 7, "MiXeD"},
        {"", 3, ""},
        {"x", 4, "X"},
        {"привет мир", 4, "Привет Мир"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChangeCase(QString::fromUtf8(c.Text), c.Mode), QString::fromUtf8(c.Expected)) << c.Text;
}

TEST(PatternHelpers, MaskHasFieldAddTrackWidthUrl)
{
    EXPECT_TRUE(MaskHasField(QStringLiteral("<Artist> - <title>"), QStringLiteral("artist")));
    EXPECT_TRUE(MaskHasField(QStringLiteral("x <title reg4> y"), QStringLiteral("title")));
    EXPECT_FALSE(MaskHasField(QStringLiteral("artist - <title>"), QStringLiteral("artist")));   // first occurrence only
    EXPECT_FALSE(MaskHasField(QStringLiteral("<a> title <b>"), QStringLiteral("title")));
    EXPECT_FALSE(MaskHasField(QStringLiteral("<title"), QStringLiteral("title")));

    EXPECT_EQ(AddTrackWidth(QStringLiteral("<track>-<title>"), 2), QStringLiteral("<track 2d>-<title>"));
    EXPECT_EQ(AddTrackWidth(QStringLiteral("< Track 3d>/<num><track"), 1),
              QStringLiteral("< Track 3d 1d>/<num><track"));
    TSong s;
    s.Track = QStringLiteral("4");
    EXPECT_EQ(ExpandPattern(AddTrackWidth(QStringLiteral("<track 3d>"), 2), s), QStringLiteral("04"));

    EXPECT_EQ(UrlEncode(QStringLiteral("a b-c.d_e/ё")), QStringLiteral("a%20b-c.d_e%2F%D1%91"));
    EXPECT_EQ(RemoveUrlChars(QStringLiteral("a!%'()*,-./?\\|b")), QStringLiteral("ab"));
    EXPECT_EQ(DeleteChars(QStringLiteral("aB"), QStringLiteral("abAB")), QStringLiteral("bA"));
}

TEST(ParseNameByMask, PiecesGoToTheNamedFields)
{
    const struct {
        const char* Mask;
        const char* Text;
        const char* Track;
        const char* Title;
        const char* Artist;
        const char* Album;
        const char* Year;
    } cases[] = {
        {"<track>. <artist> - <title>", "01. Artist - Song", "01", "Song", "Artist", "old album", "old year"},
        {"(<year>) <album>", "(2001) Album", "old track", "old title", "old artist", "Album", "2001"},
        {"<track><title>", "any text", "any text", "old title", "old artist", "old album", "old year"},
        {"<x> - <title>", "A - B", "old track", "A", "old artist", "old album", "old year"},
        // Literal runs that repeat are each cut at their first occurrence in what is left.
        {"<track> - <artist> - <title>", "07 - Some One - A - Song", "07", "A - Song", "Some One", "old album",
         "old year"},
        {"<artist>.<album>.<title>", "a.b.c", "old track", "c", "a", "b", "old year"},
        {"<ARTIST REG2> - <title reg4>", "abba - dancing queen", "old track", "Dancing Queen", "ABBA", "old album",
         "old year"},
        // More tokens than pieces: the last fields stay as they were.
        {"<artist> - <title> [<year>]", "Solo", "old track", "old title", "Solo", "old album", "old year"},
        // An unclosed token is no token: its literal text is dropped, and it takes no piece.
        {"<track> <artist", "5 x", "5", "old title", "old artist", "old album", "old year"},
    };
    for (const auto& c : cases) {
        TSong s;
        s.Track = QStringLiteral("old track");
        s.Title = QStringLiteral("old title");
        s.Artist = QStringLiteral("old artist");
        s.Album = QStringLiteral("old album");
        s.Year = QStringLiteral("old year");
        ParseNameByMask(QString::fromUtf8(c.Mask), QString::fromUtf8(c.Text), s);
        EXPECT_EQ(s.Track, QString::fromUtf8(c.Track)) << c.Mask;
        EXPECT_EQ(s.Title, QString::fromUtf8(c.Title)) << c.Mask;
        EXPECT_EQ(s.Artist, QString::fromUtf8(c.Artist)) << c.Mask;
        EXPECT_EQ(s.Album, QString::fromUtf8(c.Album)) << c.Mask;
        EXPECT_EQ(s.Year, QString::fromUtf8(c.Year)) << c.Mask;
    }
    TSong s;
    s.Title = QStringLiteral("kept");
    ParseNameByMask(QString(), QStringLiteral("x"), s);
    ParseNameByMask(QStringLiteral("<title>"), QString(), s);
    EXPECT_EQ(s.Title, QStringLiteral("kept"));
}

TEST(PatternHelpers, RelativeFileNameFollowsTheCurrentFolder)
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir().mkpath(dir.filePath(QStringLiteral("m/sub")));
    QDir::setCurrent(dir.filePath(QStringLiteral("m")));
    TSong s;
    s.FileName = dir.filePath(QStringLiteral("m/sub/x.flac"));
    EXPECT_EQ(ExpandPattern(QStringLiteral("<filename relative>"), s), QStringLiteral("sub/x.flac"));
    QDir::setCurrent(previous);
}

// Every field of the record is a token under its common name; counts take the widths "<track>" takes.
TEST(ExpandPattern, FieldTableTokens)
{
    ResetPatternCounter();
    TSong s = Sample();
    s.Track = QStringLiteral("3");
    s.TrackTotal = QStringLiteral("12");
    s.Band = QStringLiteral("Various Artists");
    s.Disc = QStringLiteral("2");
    s.DiscTotal = QStringLiteral("3");
    s.Publisher = QStringLiteral("Label");
    s.MusicBrainzReleaseId = QStringLiteral("f0a1");
    s.Lang = QStringLiteral("rus");
    const struct {
        const char* Pattern;
        QString Expected;
    } cases[] = {
        {"<albumartist>|<band>|<ALBUMARTIST reg2>", QStringLiteral("Various Artists|Various Artists|VARIOUS ARTISTS")},
        {"<disc>/<disctotal>|<disc 2d>", QStringLiteral("2/3|02")},
        {"<track 2d> of <tracktotal 2d>", QStringLiteral("03 of 12")},
        {"<albumartist spaceto_>", QStringLiteral("Various_Artists")},
        {"<publisher>|<musicbrainz_albumid>|<composer>", QStringLiteral("Label|f0a1|")},
        {"<lang>", QStringLiteral("<lang>")},   // never read nor written: no token
        {"<disc_total>", QStringLiteral("<disc_total>")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandPattern(QString::fromUtf8(c.Pattern), s), c.Expected) << c.Pattern;
    // A rename's track width reaches the total too.
    EXPECT_EQ(ExpandPattern(AddTrackWidth(QStringLiteral("<track>-<tracktotal>"), 2), s), QStringLiteral("03-12"));
}

// "artist" inside "<albumartist>" made a mask name the artist: its value went through the rules and the case.
TEST(PatternHelpers, MaskNamesFieldTakesWholeNamesOnly)
{
    const struct {
        const char* Mask;
        const char* Field;
        bool Named;
    } cases[] = {
        {"<albumartist> - <title>", "artist", false},
        {"<albumartist> - <title>", "albumartist", true},
        {"<band> - <title>", "albumartist", true},
        {"<tracktotal>", "track", false},
        {"<disc>-<track>", "track", true},
        {"<disctotal>", "disc", false},
        {"<Disc REG2>", "disc", true},
        {"artist - <artist>", "artist", false},   // the first whole occurrence counts, as before
        {"<artist> - <title>", "artist", true},
        {"<title", "title", false},
        {"<a> title <b>", "title", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskNamesField(QString::fromUtf8(c.Mask), QString::fromUtf8(c.Field)), c.Named)
            << c.Mask << " / " << c.Field;
    EXPECT_EQ(MaskFields(QStringLiteral("<disc>-<track> <albumartist> - <title>")),
              (std::vector<QString TSong::*>{&TSong::Track, &TSong::Title, &TSong::Band, &TSong::Disc}));
}

TEST(ParseNameByMask, NewerFieldsAndTheOldBandName)
{
    const struct {
        const char* Mask;
        const char* Text;
        const char* Disc;
        const char* Track;
        const char* Band;
        const char* Title;
        const char* DiscTotal;
    } cases[] = {
        {"<disc>-<track> <albumartist> - <title>", "2-05 VA - Song", "2", "05", "VA", "Song", ""},
        {"<band> - <title>", "VA - Song", "", "", "VA", "Song", ""},
        {"<disc> of <disctotal> <title>", "1 of 2 Intro", "1", "", "", "Intro", "2"},
    };
    for (const auto& c : cases) {
        TSong s;
        ParseNameByMask(QString::fromUtf8(c.Mask), QString::fromUtf8(c.Text), s);
        EXPECT_EQ(s.Disc, QString::fromUtf8(c.Disc)) << c.Mask;
        EXPECT_EQ(s.Track, QString::fromUtf8(c.Track)) << c.Mask;
        EXPECT_EQ(s.Band, QString::fromUtf8(c.Band)) << c.Mask;
        EXPECT_EQ(s.Title, QString::fromUtf8(c.Title)) << c.Mask;
        EXPECT_EQ(s.DiscTotal, QString::fromUtf8(c.DiscTotal)) << c.Mask;
        EXPECT_TRUE(s.Artist.isEmpty()) << c.Mask;
    }
}
