// The export to an iPod: conversion of the formats an iPod does not play, cutting by cue sheets, tags and
// covers carried over, and nothing left behind in the temporary folder.
#include "audio/AudioTools.h"
#include "devices/IPodDevice.h"
#include "devices/IPodExport.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"

#include "devices/test_ipod_support.h"
#include "support/CueImage.h"

#include <QFileInfo>
#include <QTemporaryDir>

using namespace testing_support;
using namespace ipod_test;

namespace {

class IPodExportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitSongFormats(); }
    void SetUp() override
    {
        Ipod = Dir.filePath(QStringLiteral("ipod"));
        ASSERT_TRUE(MakeIPod(Ipod, "MA450"));
        ASSERT_TRUE(Device.Open(Ipod)) << Device.Error().toStdString();
    }
    QString Path(const QString& name) const { return Dir.filePath(name); }
    static int ExportFolderFiles()
    {
        return int(QDir(IPodExportFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
    }

    QTemporaryDir Dir;
    QString Ipod;
    TiPod Device;
    TNullProgress Progress;
};

TEST_F(IPodExportTest, FlacBecomesAppleLosslessWithTagsAndCover)
{
    const QString flac = Path(QStringLiteral("song.flac"));
    ASSERT_TRUE(MakeTaggedFlac(flac, 1.0,
                               {QStringLiteral("TITLE=Песня"), QStringLiteral("ARTIST=Артист"),
                                QStringLiteral("ALBUM=Диск"), QStringLiteral("TRACKNUMBER=3"),
                                QStringLiteral("DATE=2001")},
                               MakeCoverJpeg(Path(QStringLiteral("c.jpg")))));
    TIPodExport exporter(Device, Progress);
    exporter.Run({flac});
    EXPECT_TRUE(exporter.Errors().isEmpty()) << exporter.Errors().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(exporter.Added(), 1);

    const auto tracks = ReadDb(Ipod);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].Title, QStringLiteral("Песня"));
    EXPECT_EQ(tracks[0].Artist, QStringLiteral("Артист"));
    EXPECT_EQ(tracks[0].Album, QStringLiteral("Диск"));
    EXPECT_EQ(tracks[0].Track, 3);
    EXPECT_EQ(tracks[0].Year, 2001);
    EXPECT_TRUE(tracks[0].Artwork);
    EXPECT_NEAR(tracks[0].LengthMs, 1000, 100);
    EXPECT_EQ(tracks[0].FileType, QStringLiteral("Apple Lossless audio file"));
    // The copy on the device is Apple Lossless holding the same samples.
    const auto probe =
        testing_support::Run(QStringLiteral("ffprobe"),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                              QStringLiteral("a"), QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name"),
                              QStringLiteral("-of"), QStringLiteral("csv=p=0"), tracks[0].File});
    EXPECT_EQ(probe.StdOut.trimmed(), QStringLiteral("alac"));
    EXPECT_EQ(DecodedPcmHash(tracks[0].File), DecodedPcmHash(flac));
    EXPECT_EQ(ExportFolderFiles(), 0);
}

// A FLAC's album artist, disc and track totals, compilation, BPM and sort names reach the iPod's database
// through the Apple Lossless copy. Fields that FLAC or MP4 do not keep yet are named and the test is skipped
// after checking the rest.
TEST_F(IPodExportTest, FlacAlbumArtistDiscTotalsAndSortNamesReachTheDatabase)
{
    const QString flac = Path(QStringLiteral("song.flac"));
    ASSERT_TRUE(MakeTaggedFlac(flac, 1.0,
                               {QStringLiteral("TITLE=Песня"), QStringLiteral("TRACKNUMBER=3"),
                                QStringLiteral("TRACKTOTAL=12"), QStringLiteral("DISCNUMBER=2"),
                                QStringLiteral("DISCTOTAL=3"), QStringLiteral("ALBUMARTIST=Сборная"),
                                QStringLiteral("COMPILATION=1"), QStringLiteral("BPM=128"),
                                QStringLiteral("ARTISTSORT=Artist, The"), QStringLiteral("ALBUMARTISTSORT=Band, The"),
                                QStringLiteral("ALBUMSORT=Album sort"), QStringLiteral("TITLESORT=Song sort")},
                               {}));
    TIPodExport exporter(Device, Progress);
    exporter.Run({flac});
    EXPECT_TRUE(exporter.Errors().isEmpty()) << exporter.Errors().join(QLatin1Char('\n')).toStdString();
    const auto tracks = ReadDb(Ipod);
    ASSERT_EQ(tracks.size(), 1u);
    const TDbTrack& t = tracks[0];
    EXPECT_EQ(t.Title, QStringLiteral("Песня"));
    EXPECT_EQ(t.Track, 3);
    const struct {
        QString TSong::*Member;
        bool Same;
        std::string Got;
    } cases[] = {
        {&TSong::TrackTotal, t.Tracks == 12, std::to_string(t.Tracks)},
        {&TSong::Disc, t.Disc == 2, std::to_string(t.Disc)},
        {&TSong::DiscTotal, t.Discs == 3, std::to_string(t.Discs)},
        {&TSong::Band, t.AlbumArtist == QStringLiteral("Сборная"), t.AlbumArtist.toStdString()},
        {&TSong::Compilation, t.Compilation == 1, std::to_string(t.Compilation)},
        {&TSong::BPM, t.BPM == 128, std::to_string(t.BPM)},
        {&TSong::ArtistSort, t.SortArtist == QStringLiteral("Artist, The"), t.SortArtist.toStdString()},
        {&TSong::AlbumArtistSort, t.SortAlbumArtist == QStringLiteral("Band, The"), t.SortAlbumArtist.toStdString()},
        {&TSong::AlbumSort, t.SortAlbum == QStringLiteral("Album sort"), t.SortAlbum.toStdString()},
        {&TSong::TitleSort, t.SortTitle == QStringLiteral("Song sort"), t.SortTitle.toStdString()},
    };
    QStringList unkept;
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(FindSongField(c.Member)->Name);
        if (!SongFieldStored(flac, c.Member) || !SongFieldStored(QStringLiteral("x.m4a"), c.Member))
            unkept << name;
        else
            EXPECT_TRUE(c.Same) << name.toStdString() << ": " << c.Got;
    }
    if (!unkept.isEmpty())
        GTEST_SKIP() << "FLAC or MP4 keeps no " << unkept.join(QStringLiteral(", ")).toStdString() << " yet";
}

TEST_F(IPodExportTest, OggBecomesMp3AtTheNextStandardBitRate)
{
    const QString ogg = Path(QStringLiteral("song.ogg"));
    ASSERT_TRUE(MakeOggVorbis(ogg, 1.0,
                              {QStringLiteral("-b"), QStringLiteral("150"), QStringLiteral("-t"),
                               QStringLiteral("Ogg title"), QStringLiteral("-a"), QStringLiteral("X")}));
    TSong source;
    ASSERT_TRUE(ReadSong(ogg, source));
    TIPodExport exporter(Device, Progress);
    exporter.Run({ogg});
    EXPECT_TRUE(exporter.Errors().isEmpty()) << exporter.Errors().join(QLatin1Char('\n')).toStdString();
    const auto tracks = ReadDb(Ipod);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].Title, QStringLiteral("Ogg title"));
    EXPECT_EQ(tracks[0].FileType, QStringLiteral("MPEG audio file"));
    TSong copied;
    ASSERT_TRUE(ReadSong(tracks[0].File, copied));
    EXPECT_EQ(copied.Performance.BitRateInt, StandardMp3Bitrate(source.Performance.BitRateInt));
    EXPECT_EQ(ExportFolderFiles(), 0);
}

struct TCutCase {
    const char* Name;
    TCutAnswer Answer;
    int Tracks;
};

class IPodCueCut : public IPodExportTest, public ::testing::WithParamInterface<TCutCase> {};

// A FLAC image with a cue sheet: Yes cuts it into one Apple Lossless track per cue track at the INDEX 01
// times, No sends it whole, Cancel skips it.
TEST_P(IPodCueCut, FlacImageWithCueSheet)
{
    const QString flac = Path(QStringLiteral("image.flac"));
    ASSERT_TRUE(MakeTaggedFlac(flac, 6.0, {QStringLiteral("TITLE=Whole"), QStringLiteral("ARTIST=Img")}, {}));
    WriteFileBytes(Path(QStringLiteral("image.cue")),
                   "PERFORMER \"Группа\"\nTITLE \"Альбом\"\nFILE \"image.flac\" WAVE\n"
                   "  TRACK 01 AUDIO\n    TITLE \"Первая\"\n    INDEX 01 00:00:00\n"
                   "  TRACK 02 AUDIO\n    TITLE \"Вторая: часть?\"\n    INDEX 01 00:02:00\n"
                   "  TRACK 03 AUDIO\n    TITLE \"Третья\"\n    PERFORMER \"Гость\"\n    INDEX 01 00:04:37\n");
    QStringList asked;
    TIPodExport exporter(Device, Progress);
    exporter.AskCut = [&](const QString& file) {
        asked.append(file);
        return GetParam().Answer;
    };
    exporter.Run({flac});
    EXPECT_EQ(asked, QStringList{flac});
    EXPECT_TRUE(exporter.Errors().isEmpty()) << exporter.Errors().join(QLatin1Char('\n')).toStdString();

    const auto tracks = ReadDb(Ipod);
    ASSERT_EQ(int(tracks.size()), GetParam().Tracks);
    if (GetParam().Tracks == 3) {
        EXPECT_EQ(tracks[0].Title, QStringLiteral("Первая"));
        EXPECT_EQ(tracks[1].Title, QStringLiteral("Вторая: часть?"));
        EXPECT_EQ(tracks[2].Title, QStringLiteral("Третья"));
        EXPECT_EQ(tracks[0].Artist, QStringLiteral("Группа"));
        EXPECT_EQ(tracks[2].Artist, QStringLiteral("Гость"));
        EXPECT_EQ(tracks[1].Album, QStringLiteral("Альбом"));
        EXPECT_EQ(tracks[1].Track, 2);
        // Cut at 2 s and 4 s + 37/75 s; the last track runs to the end.
        EXPECT_NEAR(tracks[0].LengthMs, 2000, 30);
        EXPECT_NEAR(tracks[1].LengthMs, 2493, 30);
        EXPECT_NEAR(tracks[2].LengthMs, 1507, 30);
    } else if (GetParam().Tracks == 1) {
        EXPECT_EQ(tracks[0].Title, QStringLiteral("Whole"));
        EXPECT_NEAR(tracks[0].LengthMs, 6000, 50);
    }
    EXPECT_EQ(ExportFolderFiles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, IPodCueCut,
                         ::testing::Values(TCutCase{"Yes", TCutAnswer::Yes, 3}, TCutCase{"No", TCutAnswer::No, 1},
                                           TCutCase{"Cancel", TCutAnswer::Cancel, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Cuts were rounded to 1/100 s for the FLAC decoder (a track at 00:04:37 began 147 samples early) and left to
// shntool for APE: every track now starts at its INDEX 01 to the sample, and the tracks join back into the image.
TEST_F(IPodExportTest, CueImageCutsAreSampleExact)
{
    for (const char* kind : {"flac", "ape"}) {
        SCOPED_TRACE(kind);
        QTemporaryDir folder;
        const QString sheet = cue_image::Make(folder.path(), QString::fromLatin1(kind));
        ASSERT_FALSE(sheet.isEmpty());
        const QString image = folder.filePath(QStringLiteral("image.") + QLatin1String(kind));
        const QString ipod = folder.filePath(QStringLiteral("ipod"));
        ASSERT_TRUE(MakeIPod(ipod, "MA450"));
        TiPod device;
        ASSERT_TRUE(device.Open(ipod)) << device.Error().toStdString();
        TIPodExport exporter(device, Progress);
        exporter.Run({image});
        EXPECT_TRUE(exporter.Errors().isEmpty()) << exporter.Errors().join(QLatin1Char('\n')).toStdString();
        const auto tracks = ReadDb(ipod);
        ASSERT_EQ(tracks.size(), 3u);
        EXPECT_EQ(tracks[1].Title, QStringLiteral("Two"));
        EXPECT_EQ(tracks[1].Artist, QStringLiteral("Guest"));
        EXPECT_EQ(tracks[1].FileType, QStringLiteral("Apple Lossless audio file"));
        const QByteArray whole = cue_image::Pcm(image);
        QByteArray joined;
        for (int t = 0; t < 3; ++t) {
            const QByteArray pcm = cue_image::Pcm(tracks[size_t(t)].File);
            const qint64 end = t < 2 ? cue_image::kFrames[t + 1] * 588 * 4 : whole.size();
            EXPECT_EQ(pcm.size(), end - cue_image::kFrames[t] * 588 * 4) << "track " << t + 1;
            joined += pcm;
        }
        EXPECT_TRUE(joined == whole);
        EXPECT_EQ(ExportFolderFiles(), 0);
    }
}

// A track named on its own is cut out of its image: FLAC and APE as Apple Lossless, WAV as WAV.
TEST_F(IPodExportTest, OneCueTrackIsCutOutOfItsImage)
{
    for (const char* kind : {"flac", "wav"}) {
        SCOPED_TRACE(kind);
        QTemporaryDir folder;
        const QString sheet = cue_image::Make(folder.path(), QString::fromLatin1(kind));
        ASSERT_FALSE(sheet.isEmpty());
        TSongs songs;
        ASSERT_TRUE(ReadCueSongs(sheet, songs));
        const QString ipod = folder.filePath(QStringLiteral("ipod"));
        ASSERT_TRUE(MakeIPod(ipod, "MA450"));
        TiPod device;
        ASSERT_TRUE(device.Open(ipod)) << device.Error().toStdString();
        TIPodExport exporter(device, Progress);
        EXPECT_TRUE(exporter.ExportCueTracks(songs[2].FileName, {{songs[2], cue_image::kFrames[2], -1}}))
            << exporter.Errors().join(QLatin1Char('\n')).toStdString();
        const auto tracks = ReadDb(ipod);
        ASSERT_EQ(tracks.size(), 1u);
        EXPECT_EQ(tracks[0].Title, QStringLiteral("Three"));
        EXPECT_EQ(tracks[0].Track, 3);
        EXPECT_EQ(QFileInfo(tracks[0].File).suffix(),
                  QLatin1String(kind) == QLatin1String("wav") ? QStringLiteral("wav") : QStringLiteral("m4a"));
        const QByteArray whole = cue_image::Pcm(songs[2].FileName);
        EXPECT_TRUE(cue_image::Pcm(tracks[0].File) == whole.mid(cue_image::kFrames[2] * 588 * 4));
        EXPECT_EQ(ExportFolderFiles(), 0);
    }
}

TEST_F(IPodExportTest, KindsTheIPodDoesNotTakeAreRefusedAndMp3GoesAsItIs)
{
    const QString aac = Path(QStringLiteral("song.aac"));
    WriteFileBytes(aac, QByteArray(100, 'x'));
    const QString mp3 = Path(QStringLiteral("song.mp3"));
    ASSERT_TRUE(MakeTaggedMp3(mp3, QStringLiteral("M"), QStringLiteral("A"), {}, QStringLiteral("1"), {}));
    TIPodExport exporter(Device, Progress);
    exporter.Run({aac, mp3});
    EXPECT_EQ(exporter.Refused(), QStringList{aac});
    EXPECT_EQ(exporter.Added(), 1);
    const auto tracks = ReadDb(Ipod);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(HashRange(tracks[0].File), HashRange(mp3));
}

TEST(IPodExportNames, ArtistDashTitleWithForbiddenCharactersReplaced)
{
    TSong song;
    song.Artist = QStringLiteral("AC/DC");
    song.Title = QStringLiteral("What? Now: \"x\"");
    EXPECT_EQ(IPodExportName(song, QStringLiteral("m4a")), QStringLiteral("AC_DC - What_ Now_ _x_.m4a"));
}

// Tags choose a temporary name, never a folder: "/" and a leading "." are replaced, and a path that would
// still leave the export folder is refused.
TEST(IPodExportNames, TagValuesNeverLeadOutOfTheExportFolder)
{
    const struct {
        const char* Artist;
        const char* Title;
        char Symbol;
        const char* Name;
    } cases[] = {
        {"", "../../x", '_', " - .._.._x.m4a"},
        {"..", "x", '_', "_. - x.m4a"},
        {".hidden", "/etc/passwd", '_', "_hidden - _etc_passwd.m4a"},
        {"AC/DC", "Back\nIn", '-', "AC-DC - Back-In.m4a"},
        {"../..", "", '~', "~.~.. - .m4a"},
        {"Tab\there", "x", '/', "Tab_here - x.m4a"},
        {"Dot", "a/b", '.', "Dot - a_b.m4a"},
    };
    const QString folder = QDir::cleanPath(IPodExportFolder());
    for (const auto& c : cases) {
        TSong song;
        song.Artist = QString::fromUtf8(c.Artist);
        song.Title = QString::fromUtf8(c.Title);
        const QString name = IPodExportName(song, QStringLiteral("m4a"), QLatin1Char(c.Symbol));
        EXPECT_EQ(name, QString::fromUtf8(c.Name)) << c.Artist << " / " << c.Title;
        EXPECT_FALSE(name.contains(QLatin1Char('/')));
        EXPECT_FALSE(name.startsWith(QLatin1Char('.')));
        const QString path = IPodExportPath(name);
        EXPECT_EQ(QFileInfo(path).path(), folder) << path.toStdString();
    }
    for (const char* bad : {"../x.m4a", "a/b.m4a", "..", ".", ""})
        EXPECT_TRUE(IPodExportPath(QString::fromUtf8(bad)).isEmpty()) << bad;
}

TEST(IPodExportNames, WeightsOfTheProgress)
{
    EXPECT_EQ(IPodExportWeight(QStringLiteral("a.FLAC")), 200);
    EXPECT_EQ(IPodExportWeight(QStringLiteral("a.ogg")), 200);
    EXPECT_EQ(IPodExportWeight(QStringLiteral("a.m4b")), 1);
    EXPECT_EQ(IPodExportWeight(QStringLiteral("a.aac")), 0);
}

}   // namespace
