// The ripper over disc images made here from generated audio: tracks and whole discs byte for byte, the
// cue sheet, CD-TEXT, unreadable sectors, cancelling, the table-of-contents rules and the disc ids.
#include "audio/CDDiscId.h"
#include "audio/CDImageJob.h"
#include "audio/CDRip.h"
#include "formats/cue/CueSheet.h"
#include "metadata/SongIO.h"

#include "CDFixtures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace cd_fixtures;
using namespace testing_support;

namespace {

QByteArray WavOf(const QByteArray& pcm) { return CDWavHeader(pcm.size()) + pcm; }

QStringList FilesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// What Python's own wave module reads from a WAV: channels, rate, sample width and frame count.
QString PythonWaveInfo(const QString& path)
{
    const TRunResult r = RunPython(QStringLiteral("import sys, wave\n"
                                                  "w = wave.open(sys.argv[1])\n"
                                                  "print(w.getnchannels(), w.getframerate(), w.getsampwidth(), "
                                                  "w.getnframes())"),
                                   {path});
    return r.StdOut.trimmed();
}

struct TDiscCase {
    const char* Name;
    QVector<TFixtureTrack> Tracks;
};

class CDRipImages : public ::testing::TestWithParam<TDiscCase> {};

TEST_P(CDRipImages, EveryTrackAndTheWholeDiscAreTheSourceAudioByteForByte)
{
    QTemporaryDir dir;
    const TDiscImage image = MakeDiscImage(dir.path(), QStringLiteral("disc"), GetParam().Tracks);
    TCDRip rip;
    rip.SetDrives({image.Cue});
    ASSERT_TRUE(rip.SetActiveCDROM(0)) << rip.LastError.toStdString();
    ASSERT_EQ(rip.TrackCount(), GetParam().Tracks.size());
    const QString out = QDir(dir.path()).filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    for (int i = 0; i < rip.TrackCount(); ++i) {
        const QString wav = QDir(out).filePath(QStringLiteral("Track%1.wav").arg(i + 1));
        ASSERT_TRUE(rip.RipTrack(i + 1, wav)) << rip.LastError.toStdString();
        EXPECT_TRUE(ReadFileBytes(wav) == WavOf(image.Audio[i])) << "track " << i + 1;
        EXPECT_EQ(PythonWaveInfo(wav), QStringLiteral("2 44100 2 %1").arg(image.Audio[i].size() / 4));
    }
    const QString whole = QDir(out).filePath(QStringLiteral("Disc.wav"));
    ASSERT_TRUE(rip.RipTracks(whole, true)) << rip.LastError.toStdString();
    EXPECT_TRUE(ReadFileBytes(whole) == WavOf(image.All));

    TCueSheet sheet;
    ASSERT_TRUE(sheet.LoadFromFile(QDir(out).filePath(QStringLiteral("Disc.cue"))));
    EXPECT_EQ(sheet.CueHeader.FileName, QStringLiteral("Disc.wav"));
    EXPECT_EQ(sheet.CueHeader.FileType, ftWAVE);
    ASSERT_EQ(sheet.Count(), GetParam().Tracks.size());
    qint64 at = 0;
    for (int i = 0; i < sheet.Count(); ++i) {
        EXPECT_EQ(sheet.Tracks[i].Index[1], CueMsf(at)) << "track " << i + 1;
        at += GetParam().Tracks[i].Sectors;
    }
    // Only finished files remain: no temporary names beside them.
    QStringList expected;
    for (int i = 0; i < rip.TrackCount(); ++i)
        expected << QStringLiteral("Track%1.wav").arg(i + 1);
    expected << QStringLiteral("Disc.cue") << QStringLiteral("Disc.wav");
    expected.sort();
    EXPECT_EQ(FilesIn(out), expected);
}

INSTANTIATE_TEST_SUITE_P(Discs, CDRipImages,
                         ::testing::Values(TDiscCase{"TwoTracks", {{150}, {113}}},
                                           // 40 sectors: a track shorter than a second, between two others.
                                           TDiscCase{"ThreeTracksOneUnderASecond", {{170}, {40}, {4523}}}),
                         [](const ::testing::TestParamInfo<TDiscCase>& info) { return std::string(info.param.Name); });

TEST(CDRip, CDTextGivesTitlesAndPerformersAndReachesTheCueSheet)
{
    QTemporaryDir dir;
    const TDiscImage image =
        MakeDiscImage(dir.path(), QStringLiteral("text"),
                      {{80, QStringLiteral("Первая"), QStringLiteral("Исполнитель А")}, {90, QStringLiteral("Second")}},
                      QStringLiteral("Альбом"), QStringLiteral("Группа"));
    TCDRip rip;
    rip.SetDrives({image.Cue});
    ASSERT_TRUE(rip.SetActiveCDROM(0));
    EXPECT_EQ(rip.CDText.Title, QStringLiteral("Альбом"));
    EXPECT_EQ(rip.CDText.Performer, QStringLiteral("Группа"));
    EXPECT_EQ(rip.CDText.TrackTitles, (QStringList{QStringLiteral("Первая"), QStringLiteral("Second")}));
    EXPECT_EQ(rip.CDText.TrackPerformers.value(0), QStringLiteral("Исполнитель А"));

    const QString wav = QDir(dir.path()).filePath(QStringLiteral("image.wav"));
    ASSERT_TRUE(rip.RipTracks(wav, true));
    TCueSheet sheet;
    ASSERT_TRUE(sheet.LoadFromFile(QDir(dir.path()).filePath(QStringLiteral("image.cue"))));
    EXPECT_EQ(sheet.CueHeader.Title, QStringLiteral("Альбом"));
    EXPECT_EQ(sheet.Tracks[0].Title, QStringLiteral("Первая"));
    EXPECT_EQ(sheet.Tracks[0].Performer, QStringLiteral("Исполнитель А"));
    EXPECT_EQ(sheet.Tracks[1].Title, QStringLiteral("Second"));
}

TEST(CDRip, ADiscWithoutCDTextHasEmptyTitles)
{
    QTemporaryDir dir;
    const TDiscImage image = MakeDiscImage(dir.path(), QStringLiteral("plain"), {{75}, {75}});
    TCDRip rip;
    rip.SetDrives({image.Cue});
    ASSERT_TRUE(rip.SetActiveCDROM(0));
    EXPECT_TRUE(rip.CDText.IsEmpty());
}

// An image cut short after its table was read: the sectors past the cut cannot be read. Before, the
// failed chunk was skipped and the track reported as ripped with a hole in it.
TEST(CDRip, UnreadableSectorsFailTheTrackWithThePositionAndLeaveNoFile)
{
    QTemporaryDir dir;
    const TDiscImage image = MakeDiscImage(dir.path(), QStringLiteral("cut"), {{100}, {200}});
    TCDRip rip;
    rip.SetDrives({image.Cue}, [](const QString& name, QString* error) { return OpenCDDrive(name, error, 2); });
    ASSERT_TRUE(rip.SetActiveCDROM(0));
    ASSERT_TRUE(QFile::resize(image.Bin, qint64(100 + 150) * kCDSectorBytes));

    const QString wav = QDir(dir.path()).filePath(QStringLiteral("two.wav"));
    const QByteArray before("an older file under that name");
    ASSERT_TRUE(WriteFileBytes(wav, before));
    EXPECT_FALSE(rip.RipTrack(2, wav));
    EXPECT_TRUE(rip.LastError.startsWith(QStringLiteral("дорожка 2: сбой чтения на 00:02:")))
        << rip.LastError.toStdString();
    EXPECT_EQ(ReadFileBytes(wav), before);

    const QString whole = QDir(dir.path()).filePath(QStringLiteral("whole.wav"));
    EXPECT_FALSE(rip.RipTracks(whole, true));
    EXPECT_FALSE(QFile::exists(whole));
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("whole.cue"))));

    // What could be read still rips.
    const QString one = QDir(dir.path()).filePath(QStringLiteral("one.wav"));
    ASSERT_TRUE(rip.RipTrack(1, one)) << rip.LastError.toStdString();
    EXPECT_TRUE(ReadFileBytes(one) == WavOf(image.Audio[0]));
    EXPECT_EQ(FilesIn(dir.path()), (QStringList{QStringLiteral("cut.bin"), QStringLiteral("cut.cue"),
                                                QStringLiteral("one.wav"), QStringLiteral("two.wav")}));
}

TEST(CDRip, ReadFailureInTheMiddleNamesTheSectorWithinItsTrack)
{
    TMemoryDrive* drive = new TMemoryDrive;
    drive->Toc.Entries = {{1, 0, false}, {2, 300, false}};
    drive->Toc.LeadOut = 600;
    drive->Disc = GeneratedAudio(600, 3);
    drive->BadFrom = 300 + 75 * 3 + 10;
    TCDRip rip;
    ASSERT_TRUE(rip.UseDrive(std::unique_ptr<TCDDrive>(drive)));
    QTemporaryDir dir;
    EXPECT_FALSE(rip.RipTracks(QDir(dir.path()).filePath(QStringLiteral("d.wav")), true));
    EXPECT_EQ(rip.LastError, QStringLiteral("дорожка 2: сбой чтения на 00:03:10 от её начала"));
    EXPECT_TRUE(FilesIn(dir.path()).isEmpty());
}

// A stopped rip used to leave its partial WAV under the final name, and a stopped whole-disc rip a file
// without its sheet.
TEST(CDRip, CancelledRipLeavesNothingBehind)
{
    QTemporaryDir dir;
    const TDiscImage image = MakeDiscImage(dir.path(), QStringLiteral("long"), {{600}, {600}});
    TCDRip rip;
    rip.SetDrives({image.Cue});
    ASSERT_TRUE(rip.SetActiveCDROM(0));
    const QString out = QDir(dir.path()).filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    int calls = 0;
    rip.OnProgress = [&](int percent) {
        ++calls;
        if (percent >= 20)
            rip.CancelRip();
    };
    EXPECT_FALSE(rip.RipTracks(QDir(out).filePath(QStringLiteral("d.wav")), true));
    EXPECT_TRUE(rip.Cancelled());
    EXPECT_TRUE(rip.LastError.isEmpty());
    EXPECT_LT(calls, 10);
    EXPECT_FALSE(rip.RipTrack(1, QDir(out).filePath(QStringLiteral("t.wav"))));
    EXPECT_TRUE(FilesIn(out).isEmpty());

    // The next rip starts afresh.
    rip.OnProgress = nullptr;
    EXPECT_TRUE(rip.RipTrack(2, QDir(out).filePath(QStringLiteral("t.wav"))));
    EXPECT_FALSE(rip.Cancelled());
}

TEST(CDRip, ProgressRisesToOneHundred)
{
    QTemporaryDir dir;
    const TDiscImage image = MakeDiscImage(dir.path(), QStringLiteral("p"), {{200}});
    TCDRip rip;
    rip.SetDrives({image.Cue});
    ASSERT_TRUE(rip.SetActiveCDROM(0));
    QVector<int> seen;
    rip.OnProgress = [&](int percent) { seen << percent; };
    ASSERT_TRUE(rip.RipTrack(1, QDir(dir.path()).filePath(QStringLiteral("t.wav"))));
    EXPECT_EQ(seen, (QVector<int>{37, 75, 100}));
}

TEST(CDRip, MissingImageOrDriveGivesNoTracks)
{
    TCDRip rip;
    rip.SetDrives({QStringLiteral("/nonexistent/disc.cue"), QStringLiteral("/nonexistent/sr9")});
    EXPECT_FALSE(rip.SetActiveCDROM(0));
    EXPECT_FALSE(rip.LastError.isEmpty());
    EXPECT_EQ(rip.TrackCount(), 0);
    EXPECT_FALSE(rip.SetActiveCDROM(1));
    EXPECT_FALSE(rip.RipTrack(1, QStringLiteral("/tmp/never.wav")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/never.wav")));
}

struct TTocCase {
    const char* Name;
    TCDDiscToc Toc;
    QVector<TCDTrack> Tracks;
};

class CDTocRules : public ::testing::TestWithParam<TTocCase> {};

TEST_P(CDTocRules, AudioTracksOfTheTable)
{
    const QVector<TCDTrack> tracks = CDAudioTracks(GetParam().Toc);
    ASSERT_EQ(tracks.size(), GetParam().Tracks.size());
    for (int i = 0; i < tracks.size(); ++i) {
        EXPECT_EQ(tracks[i].BegSector, GetParam().Tracks[i].BegSector) << i;
        EXPECT_EQ(tracks[i].EndSector, GetParam().Tracks[i].EndSector) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, CDTocRules,
    ::testing::Values(
        TTocCase{"Audio", {{{1, 0, false}, {2, 1000, false}}, 2500}, {{0, 999}, {1000, 2499}}},
        // Enhanced CD: the last audio track ends one session gap before the data track.
        TTocCase{"Enhanced",
                 {{{1, 0, false}, {2, 20000, false}, {3, 45000, true}}, 60000},
                 {{0, 19999}, {20000, 45000 - 11400 - 1}}},
        TTocCase{"DataFirst",
                 {{{1, 0, true}, {2, 30000, false}, {3, 40000, false}}, 50000},
                 {{30000, 39999}, {40000, 49999}}},
        TTocCase{"BackwardsTableStops", {{{1, 0, false}, {2, 5000, false}, {3, 4000, false}}, 6000}, {{0, 4999}}},
        TTocCase{"OnlyData", {{{1, 0, true}}, 6000}, {}}),
    [](const ::testing::TestParamInfo<TTocCase>& info) { return std::string(info.param.Name); });

TEST(CDRip, EnhancedCDListsOnlyItsAudioAndDurationsAreWholeSeconds)
{
    auto* drive = new TMemoryDrive;
    drive->Toc = {{{1, 0, false}, {2, 20000, false}, {3, 45000, true}}, 60000};
    TCDRip rip;
    ASSERT_TRUE(rip.UseDrive(std::unique_ptr<TCDDrive>(drive)));
    EXPECT_EQ(rip.TrackCount(), 2);
    EXPECT_EQ(rip.TrackDuration(0), 266);   // 19999 / 75
    EXPECT_EQ(rip.TrackEntry(1), 20000);
    EXPECT_EQ(rip.CDLength(), 45000 - 11400 - 1);
    EXPECT_TRUE(rip.EjectCD(true));
    EXPECT_EQ(rip.TrackCount(), 0);
}

// The ids as the databases compute them, written out here independently of the code under test.
const char* const kPythonDiscIds = R"(
import base64, hashlib, sys
first, last, leadout = (int(v) for v in sys.argv[1:4])
audio = [int(v) for v in sys.argv[4].split(',')]
every = [int(v) for v in sys.argv[5].split(',')]
every_leadout = int(sys.argv[6])
digits = lambda n: sum(int(c) for c in str(n))
n = sum(digits(o // 75) for o in every)
t = every_leadout // 75 - every[0] // 75
print('%08x' % (((n % 255) << 24) | (t << 8) | len(every)))
text = '%02X%02X%08X' % (first, last, leadout)
offsets = dict(zip(range(first, last + 1), audio))
text += ''.join('%08X' % offsets.get(i, 0) for i in range(1, 100))
print(base64.b64encode(hashlib.sha1(text.encode()).digest(), b'._').decode().replace('=', '-'))
)";

QStringList PythonDiscIds(const TCDDiscToc& toc, int first, int last, qint64 mbLeadOut)
{
    QStringList audio, every;
    for (const TCDTocEntry& e : toc.Entries) {
        every << QString::number(e.Lsn + 150);
        if (!e.Data)
            audio << QString::number(e.Lsn + 150);
    }
    const TRunResult r =
        RunPython(QString::fromLatin1(kPythonDiscIds),
                  {QString::number(first), QString::number(last), QString::number(mbLeadOut),
                   audio.join(QLatin1Char(',')), every.join(QLatin1Char(',')), QString::number(toc.LeadOut + 150)});
    return r.StdOut.trimmed().split(QLatin1Char('\n'));
}

TEST(CDDiscId, CddbAndMusicBrainzIdsMatchAnIndependentComputation)
{
    QTemporaryDir dir;
    const TDiscImage image = MakeDiscImage(dir.path(), QStringLiteral("ids"), {{16000}, {40}, {9000}});
    auto drive = OpenCDDrive(image.Cue);
    ASSERT_TRUE(drive);
    TCDDiscToc fromImage;
    ASSERT_TRUE(drive->ReadToc(fromImage));
    ASSERT_EQ(fromImage.LeadOut, 25040);

    struct {
        TCDDiscToc Toc;
        int First, Last;
        qint64 MbLeadOut;
    } cases[] = {
        {fromImage, 1, 3, 25040 + 150},
        {{{{1, 0, false}, {2, 20000, false}, {3, 45000, true}}, 60000}, 1, 2, 45000 - 11400 + 150},
        {{{{1, 0, false},
           {2, 15213, false},
           {3, 32164, false},
           {4, 46442, false},
           {5, 63264, false},
           {6, 80339, false}},
          95312},
         1,
         6,
         95312 + 150},
    };
    for (const auto& c : cases) {
        const QStringList ids = PythonDiscIds(c.Toc, c.First, c.Last, c.MbLeadOut);
        ASSERT_EQ(ids.size(), 2);
        EXPECT_EQ(QStringLiteral("%1").arg(CDCddbDiscId(c.Toc), 8, 16, QLatin1Char('0')), ids[0]);
        EXPECT_EQ(MusicBrainzDiscId(c.Toc), ids[1]);
    }
    // The example disc of the service's own documentation.
    EXPECT_EQ(MusicBrainzDiscId(cases[2].Toc), QStringLiteral("49HHV7Eb8UKF3aQiNmu1GR8vKTY-"));
    EXPECT_TRUE(CDCddbQuery(fromImage).startsWith(
        QStringLiteral("%1 3 150 16150 16190 ").arg(CDCddbDiscId(fromImage), 8, 16, QLatin1Char('0'))));
}

TEST(CDImageJob, WholeDiscToFlacWithTheCueSheetCompletedFromTheSongs)
{
    if (RequireTool(QStringLiteral("flac")).isEmpty())
        GTEST_SKIP();
    InitSongFormats();
    QTemporaryDir dir;
    const TDiscImage image =
        MakeDiscImage(dir.path(), QStringLiteral("album"), {{150}, {60}, {200}}, QStringLiteral("Disc title"));
    TCDRip rip;
    rip.SetDrives({image.Cue});
    ASSERT_TRUE(rip.SetActiveCDROM(0));

    std::vector<TSong> songs(3);
    const char* const titles[] = {"Один", "Два", "Три"};
    for (int i = 0; i < 3; ++i) {
        songs[size_t(i)].Title = QString::fromUtf8(titles[i]);
        songs[size_t(i)].Artist = QStringLiteral("Artist %1").arg(i + 1);
        songs[size_t(i)].Album = QStringLiteral("Альбом");
        songs[size_t(i)].Year = QStringLiteral("1999");
        songs[size_t(i)].Genre = QStringLiteral("Rock");
    }
    TConvertSettings settings;
    settings.Target = TConvertTarget::Flac;
    settings.Options = QStringLiteral("-5");
    settings.Folder = QDir(dir.path()).filePath(QStringLiteral("out"));
    settings.Pattern = QStringLiteral("<album>/image");
    TNullProgress progress;
    const TCDImageResult result = RipCDImage(rip, settings, songs, progress);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    // The pattern's folders hold the image; tracks of several artists leave the album alone in its name.
    const QString folder = QDir(settings.Folder).filePath(QStringLiteral("Альбом"));
    EXPECT_EQ(result.Output, QDir(folder).filePath(QStringLiteral("Альбом.flac")));
    EXPECT_EQ(FilesIn(folder), (QStringList{QStringLiteral("Альбом.cue"), QStringLiteral("Альбом.flac")}));
    EXPECT_TRUE(result.Warning.isEmpty()) << result.Warning.toStdString();
    TSong tags;
    ASSERT_TRUE(ReadSong(result.Output, tags));
    EXPECT_EQ(tags.Album, QStringLiteral("Альбом"));
    EXPECT_EQ(tags.Year, QStringLiteral("1999"));
    EXPECT_EQ(tags.Genre, QStringLiteral("Rock"));
    EXPECT_TRUE(tags.Artist.isEmpty());
    TTagFields fields;
    ASSERT_TRUE(ReadTagFields(result.Output, fields));
    const auto cuesheet = std::find_if(fields.begin(), fields.end(),
                                       [](const TTagField& f) { return f.Name == QLatin1String("CUESHEET"); });
    ASSERT_NE(cuesheet, fields.end());
    TCueSheet inside;
    inside.LoadFromText(cuesheet->Value);
    EXPECT_EQ(inside.CueHeader.FileName, QStringLiteral("Альбом.flac"));
    EXPECT_EQ(inside.Count(), 3);

    const QString reference = QDir(dir.path()).filePath(QStringLiteral("reference.wav"));
    ASSERT_TRUE(WriteFileBytes(reference, WavOf(image.All)));
    EXPECT_EQ(DecodedPcmHash(result.Output), DecodedPcmHash(reference));

    TCueSheet sheet;
    ASSERT_TRUE(sheet.LoadFromFile(result.CueSheet));
    EXPECT_EQ(sheet.CueHeader.FileName, QStringLiteral("Альбом.flac"));
    EXPECT_EQ(sheet.CueHeader.Title, QStringLiteral("Альбом"));
    QString value;
    EXPECT_TRUE(TCueSheet::GetREMValue(sheet.CueHeader.REM, QStringLiteral("DATE"), value));
    EXPECT_EQ(value, QStringLiteral("1999"));
    EXPECT_TRUE(TCueSheet::GetREMValue(sheet.CueHeader.REM, QStringLiteral("GENRE"), value));
    EXPECT_EQ(value, QStringLiteral("Rock"));
    ASSERT_EQ(sheet.Count(), 3);
    const char* const index[] = {"00:00:00", "00:02:00", "00:02:60"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sheet.Tracks[i].Title, QString::fromUtf8(titles[i]));
        EXPECT_EQ(sheet.Tracks[i].Performer, QStringLiteral("Artist %1").arg(i + 1));
        EXPECT_EQ(sheet.Tracks[i].Index[1], QLatin1String(index[i]));
    }
}

class StopAtHalf final : public TProgressSink {
public:
    void SetMaximum(int) override {}
    void SetPosition(int position) override { FStop = FStop || position >= 50; }
    void SetItem(const QString&) override {}
    bool Stopped() const override { return FStop; }
    bool FStop = false;
};

TEST(CDImageJob, StoppedImageRipLeavesNoFiles)
{
    QTemporaryDir dir;
    const TDiscImage image = MakeDiscImage(dir.path(), QStringLiteral("stop"), {{300}, {300}});
    TCDRip rip;
    rip.SetDrives({image.Cue});
    ASSERT_TRUE(rip.SetActiveCDROM(0));
    TConvertSettings settings;
    settings.Target = TConvertTarget::Wav;
    settings.Folder = QDir(dir.path()).filePath(QStringLiteral("out"));
    StopAtHalf progress;
    const TCDImageResult result = RipCDImage(rip, settings, std::vector<TSong>(2), progress);
    EXPECT_FALSE(result.Ok);
    EXPECT_TRUE(result.Stopped);
    EXPECT_TRUE(result.Error.isEmpty());
    EXPECT_TRUE(FilesIn(settings.Folder).isEmpty());
}

// The whole-disc rip saved "<name>.cue" over an existing sheet, and a stop or a failed encode deleted it; an
// album from a look-up ("../../escaped-rip") put the rip outside the chosen folder.
TEST(CDImageJob, ExistingSheetIsNeverReplacedNorRemovedAndTheAlbumStaysInTheFolder)
{
    QTemporaryDir dir;
    const TDiscImage image = MakeDiscImage(dir.path(), QStringLiteral("sheet"), {{100}, {100}});
    TCDRip rip;
    rip.SetDrives({image.Cue});
    ASSERT_TRUE(rip.SetActiveCDROM(0));
    TConvertSettings settings;
    settings.Target = TConvertTarget::Wav;
    settings.Folder = QDir(dir.path()).filePath(QStringLiteral("a/b/out"));   // "../.." stays in the test's folder
    settings.Pattern = QStringLiteral("<album>");
    ASSERT_TRUE(QDir().mkpath(settings.Folder));
    std::vector<TSong> songs(2);
    songs[0].Album = QStringLiteral("../../escaped-rip");
    const QString mine = QDir(settings.Folder).filePath(QStringLiteral("_._.._escaped-rip.cue"));
    ASSERT_TRUE(WriteFileBytes(mine, "mine"));

    StopAtHalf stop;
    const TCDImageResult stopped = RipCDImage(rip, settings, songs, stop);
    EXPECT_TRUE(stopped.Stopped);
    EXPECT_EQ(FilesIn(settings.Folder), QStringList{QStringLiteral("_._.._escaped-rip.cue")});
    TConvertSettings failing = settings;
    failing.Target = TConvertTarget::Flac;
    failing.Options = QStringLiteral("--no-such-option");
    TNullProgress quiet;
    const TCDImageResult failed = RipCDImage(rip, failing, songs, quiet);
    EXPECT_TRUE(failed.Error.startsWith(QStringLiteral("Ошибка конвертирования"))) << failed.Error.toStdString();
    EXPECT_EQ(FilesIn(settings.Folder), QStringList{QStringLiteral("_._.._escaped-rip.cue")});

    TNullProgress progress;
    const TCDImageResult result = RipCDImage(rip, settings, songs, progress);
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(result.Output, QDir(settings.Folder).filePath(QStringLiteral("_._.._escaped-rip (1).wav")));
    EXPECT_EQ(result.CueSheet, QDir(settings.Folder).filePath(QStringLiteral("_._.._escaped-rip (1).cue")));
    EXPECT_EQ(ReadFileBytes(mine), QByteArray("mine"));
    EXPECT_TRUE(ReadFileBytes(result.Output) == WavOf(image.All));
    EXPECT_EQ(FilesIn(settings.Folder).size(), 3);
    EXPECT_EQ(QDir(QDir(dir.path()).filePath(QStringLiteral("a"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("b")});
}

// A file that took the name while the track was ripped was replaced by the rip.
TEST(CDRip, FileThatTakesTheNameDuringTheRipIsKept)
{
    QTemporaryDir dir;
    const TDiscImage image = MakeDiscImage(dir.path(), QStringLiteral("race"), {{300}});
    TCDRip rip;
    rip.SetDrives({image.Cue});
    ASSERT_TRUE(rip.SetActiveCDROM(0));
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole);
        const QString target = QDir(dir.path()).filePath(whole ? QStringLiteral("d.wav") : QStringLiteral("t.wav"));
        rip.OnProgress = [&](int) {
            if (!QFileInfo::exists(target))
                WriteFileBytes(target, "another program's");
        };
        ASSERT_TRUE(whole ? rip.RipTracks(target, true) : rip.RipTrack(1, target)) << rip.LastError.toStdString();
        EXPECT_EQ(ReadFileBytes(target), QByteArray("another program's"));
        const QString numbered =
            QDir(dir.path()).filePath(whole ? QStringLiteral("d (1).wav") : QStringLiteral("t (1).wav"));
        EXPECT_EQ(rip.RippedFile, numbered);
        EXPECT_TRUE(ReadFileBytes(numbered) == WavOf(image.All));
        if (whole) {
            TCueSheet sheet;
            ASSERT_TRUE(sheet.LoadFromFile(rip.RippedCue));
            EXPECT_EQ(sheet.CueHeader.FileName, QStringLiteral("d (1).wav"));
        }
    }
}

}   // namespace
