// The iPod layer against iPods prepared by libgpod in temporary folders: what it writes is read back by
// libgpod itself.
#include "devices/IPodDevice.h"
#include "devices/IPodFinder.h"
#include "metadata/SongIO.h"

#include "devices/test_ipod_support.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace testing_support;
using namespace ipod_test;

namespace {

class IPodTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitSongFormats(); }
    QTemporaryDir Dir;
    QString Path(const QString& name) const { return Dir.filePath(name); }
};

struct TModelCase {
    const char* Name;
    const char* Model;   // null: a Classic through SysInfo
    friend void PrintTo(const TModelCase& c, std::ostream* os) { *os << c.Name; }
};

class IPodModels : public IPodTest, public ::testing::WithParamInterface<TModelCase> {};

// Every model the tests make takes MP3 and M4A files with their tags and artwork, and libgpod reads them back.
TEST_P(IPodModels, AddedFilesReadBackWithTagsAndArtwork)
{
    const QString ipod = Path(QStringLiteral("ipod"));
    ASSERT_TRUE(GetParam().Model ? MakeIPod(ipod, GetParam().Model) : MakeClassic(ipod));
    const QString cover = MakeCoverJpeg(Path(QStringLiteral("cover.jpg")));
    const QString mp3 = Path(QStringLiteral("song.mp3"));
    ASSERT_TRUE(MakeTaggedMp3(mp3, QStringLiteral("Звезда"), QStringLiteral("Кино"), QStringLiteral("Группа крови"),
                              QStringLiteral("7"), cover));
    const QString m4a = Path(QStringLiteral("song.m4a"));
    ASSERT_TRUE(MakeM4a(m4a, 1.0, QStringLiteral("aac"),
                        {QStringLiteral("-metadata"), QStringLiteral("title=Second"), QStringLiteral("-metadata"),
                         QStringLiteral("artist=B"), QStringLiteral("-metadata"), QStringLiteral("track=2")}));

    TiPod device;
    ASSERT_TRUE(device.Open(ipod)) << device.Error().toStdString();
    ASSERT_TRUE(device.Writable());
    ASSERT_TRUE(device.AddFile(mp3)) << device.Error().toStdString();
    ASSERT_TRUE(device.AddFile(m4a)) << device.Error().toStdString();

    const auto tracks = ReadDb(ipod);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].Title, QStringLiteral("Звезда"));
    EXPECT_EQ(tracks[0].Artist, QStringLiteral("Кино"));
    EXPECT_EQ(tracks[0].Album, QStringLiteral("Группа крови"));
    EXPECT_EQ(tracks[0].Track, 7);
    EXPECT_EQ(tracks[0].Year, 2004);
    EXPECT_EQ(tracks[0].Genre, QStringLiteral("Rock"));
    EXPECT_EQ(tracks[0].FileType, QStringLiteral("MPEG audio file"));
    EXPECT_NEAR(tracks[0].LengthMs, 1000, 100);
    EXPECT_TRUE(tracks[0].Artwork);
    EXPECT_GT(tracks[0].ArtworkWidth, 0);
    EXPECT_EQ(HashRange(tracks[0].File), HashRange(mp3));
    EXPECT_EQ(tracks[1].Title, QStringLiteral("Second"));
    EXPECT_EQ(tracks[1].Track, 2);
    EXPECT_FALSE(tracks[1].Artwork);
    EXPECT_TRUE(QFileInfo(tracks[1].File).isFile());
}

INSTANTIATE_TEST_SUITE_P(Models, IPodModels,
                         ::testing::Values(TModelCase{"Video", "MA450"}, TModelCase{"Nano2G", "MA477"},
                                           TModelCase{"Classic", nullptr}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(IPodTest, SongsFromIPodNumberTracksAndCarryTheirFields)
{
    const QString ipod = Path(QStringLiteral("ipod"));
    ASSERT_TRUE(MakeIPod(ipod, "MA450"));
    TiPod device;
    ASSERT_TRUE(device.Open(ipod));
    EXPECT_EQ(device.Name(), QStringLiteral("Тестовый iPod"));
    EXPECT_EQ(device.Count(), 0);
    for (int i = 1; i <= 2; ++i) {
        const QString mp3 = Path(QStringLiteral("s%1.mp3").arg(i));
        ASSERT_TRUE(MakeTaggedMp3(mp3, QStringLiteral("T%1").arg(i), QStringLiteral("A"), QStringLiteral("B"),
                                  QString::number(i), QString()));
        ASSERT_TRUE(device.AddFile(mp3)) << device.Error().toStdString();
    }
    // A fresh reading of the device, as a new page does it.
    TiPod again;
    ASSERT_TRUE(again.Open(ipod));
    const TSongs songs = again.SongsFromIPod();
    ASSERT_EQ(songs.Count(), 2);
    EXPECT_EQ(songs[0].FileName, QStringLiteral("#0001"));
    EXPECT_EQ(songs[1].FileName, QStringLiteral("#0002"));
    EXPECT_EQ(songs[1].Title, QStringLiteral("T2"));
    EXPECT_EQ(songs[1].Track, QStringLiteral("2"));
    EXPECT_EQ(songs[1].Year, QStringLiteral("2004"));
    EXPECT_NEAR(songs[1].Performance.Duration, 1.0, 0.1);
    EXPECT_GT(songs[1].Performance.BitRateInt, 0);
    EXPECT_EQ(songs[1].Performance.SampleRate, QStringLiteral("44100"));
    EXPECT_EQ(songs[1].Performance.FileSize, QFileInfo(Path(QStringLiteral("s2.mp3"))).size());
}

TEST_F(IPodTest, DeleteRemovesTheFileAndTheEntry)
{
    const QString ipod = Path(QStringLiteral("ipod"));
    ASSERT_TRUE(MakeIPod(ipod, "MA477"));
    TiPod device;
    ASSERT_TRUE(device.Open(ipod));
    for (int i = 1; i <= 3; ++i) {
        const QString mp3 = Path(QStringLiteral("s%1.mp3").arg(i));
        ASSERT_TRUE(MakeTaggedMp3(mp3, QStringLiteral("T%1").arg(i), {}, {}, QString::number(i), {}));
        ASSERT_TRUE(device.AddFile(mp3));
    }
    const auto before = ReadDb(ipod);
    ASSERT_EQ(before.size(), 3u);
    // Indices of one listing, given in any order: the later index is not shifted by the earlier delete.
    ASSERT_TRUE(device.DeleteTracks({2, 0})) << device.Error().toStdString();
    const auto after = ReadDb(ipod);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].Title, QStringLiteral("T2"));
    EXPECT_FALSE(QFileInfo::exists(before[0].File));
    EXPECT_FALSE(QFileInfo::exists(before[2].File));
    EXPECT_TRUE(QFileInfo::exists(before[1].File));
    EXPECT_FALSE(device.DeleteTracks({5}));
    EXPECT_EQ(ReadDb(ipod).size(), 1u);
}

TEST_F(IPodTest, WriteTrackAndArtworkGoIntoTheDatabase)
{
    const QString ipod = Path(QStringLiteral("ipod"));
    ASSERT_TRUE(MakeIPod(ipod, "MA450"));
    const QString mp3 = Path(QStringLiteral("s.mp3"));
    ASSERT_TRUE(MakeTaggedMp3(mp3, QStringLiteral("Old"), QStringLiteral("A"), {}, QStringLiteral("1"), {}));
    TiPod device;
    ASSERT_TRUE(device.Open(ipod));
    ASSERT_TRUE(device.AddFile(mp3));
    TCoverPicture none;
    EXPECT_FALSE(device.ReadArtwork(0, none));

    TSong song = device.SongAt(0);
    song.Title = QStringLiteral("Новое");
    song.Artist = QStringLiteral("Исполнитель");
    song.Album = QStringLiteral("Альбом");
    song.Year = QStringLiteral("1999");
    song.Track = QStringLiteral("4/12");
    song.Composer = QStringLiteral("C");
    song.Comment = QStringLiteral("Note");
    ASSERT_TRUE(device.WriteTrack(0, song)) << device.Error().toStdString();
    TCoverPicture cover;
    ASSERT_TRUE(cover.LoadFromFile(MakeCoverJpeg(Path(QStringLiteral("c.jpg")), 300)));
    ASSERT_TRUE(device.SetArtwork(0, cover)) << device.Error().toStdString();

    const auto tracks = ReadDb(ipod);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].Title, QStringLiteral("Новое"));
    EXPECT_EQ(tracks[0].Artist, QStringLiteral("Исполнитель"));
    EXPECT_EQ(tracks[0].Album, QStringLiteral("Альбом"));
    EXPECT_EQ(tracks[0].Year, 1999);
    EXPECT_EQ(tracks[0].Track, 4);
    EXPECT_EQ(tracks[0].Composer, QStringLiteral("C"));
    EXPECT_EQ(tracks[0].Comment, QStringLiteral("Note"));
    EXPECT_TRUE(tracks[0].Artwork);

    TiPod again;
    ASSERT_TRUE(again.Open(ipod));
    TCoverPicture read;
    ASSERT_TRUE(again.ReadArtwork(0, read));
    EXPECT_GT(read.Width(), 0);
    // The device keeps its own red square: the colour survives the thumbnail store.
    const QByteArray& px = read.Pixels();
    const qsizetype mid = (qsizetype(read.Height() / 2) * read.Width() + read.Width() / 2) * 3;
    EXPECT_GT(uchar(px[mid]), 150);
    EXPECT_LT(uchar(px[mid + 1]), 100);

    ASSERT_TRUE(again.DeleteArtwork(0));
    EXPECT_FALSE(ReadDb(ipod)[0].Artwork);
}

// The album artist, disc and track totals, compilation flag, BPM and sort names reach the database, come back
// in the song of the track, and survive an edit of another field.
TEST_F(IPodTest, AlbumArtistDiscTotalsCompilationBpmAndSortNamesReachTheDatabase)
{
    const QString ipod = Path(QStringLiteral("ipod"));
    ASSERT_TRUE(MakeIPod(ipod, "MA450"));
    const QString mp3 = Path(QStringLiteral("s.mp3"));
    ASSERT_TRUE(MakeMp3(mp3));
    TSong song;
    song.Title = QStringLiteral("Песня");
    song.Track = QStringLiteral("3");
    song.TrackTotal = QStringLiteral("12");
    song.Disc = QStringLiteral("2/3");   // as typed: the total comes along
    song.Band = QStringLiteral("Исполнитель альбома");
    song.Compilation = QStringLiteral("1");
    song.BPM = QStringLiteral("128");
    song.ArtistSort = QStringLiteral("Artist, The");
    song.AlbumArtistSort = QStringLiteral("Band, The");
    song.AlbumSort = QStringLiteral("Album sort");
    song.TitleSort = QStringLiteral("Song sort");
    TiPod device;
    ASSERT_TRUE(device.Open(ipod));
    ASSERT_TRUE(device.AddFile(mp3, song, {})) << device.Error().toStdString();

    const auto check = [&](const char* when) {
        const auto tracks = ReadDb(ipod);
        ASSERT_EQ(tracks.size(), 1u) << when;
        const TDbTrack& t = tracks[0];
        EXPECT_EQ(t.AlbumArtist, QStringLiteral("Исполнитель альбома")) << when;
        EXPECT_EQ(t.Track, 3) << when;
        EXPECT_EQ(t.Tracks, 12) << when;
        EXPECT_EQ(t.Disc, 2) << when;
        EXPECT_EQ(t.Discs, 3) << when;
        EXPECT_EQ(t.Compilation, 1) << when;
        EXPECT_EQ(t.BPM, 128) << when;
        EXPECT_EQ(t.SortArtist, QStringLiteral("Artist, The")) << when;
        EXPECT_EQ(t.SortAlbumArtist, QStringLiteral("Band, The")) << when;
        EXPECT_EQ(t.SortAlbum, QStringLiteral("Album sort")) << when;
        EXPECT_EQ(t.SortTitle, QStringLiteral("Song sort")) << when;
    };
    check("added");

    TiPod again;
    ASSERT_TRUE(again.Open(ipod));
    TSong read = again.SongAt(0);
    EXPECT_EQ(read.Band, song.Band);
    EXPECT_EQ(read.Disc, QStringLiteral("2"));
    EXPECT_EQ(read.DiscTotal, QStringLiteral("3"));
    EXPECT_EQ(read.TrackTotal, QStringLiteral("12"));
    EXPECT_EQ(read.Compilation, QStringLiteral("1"));
    EXPECT_EQ(read.BPM, QStringLiteral("128"));
    EXPECT_EQ(read.TitleSort, song.TitleSort);
    read.Title = QStringLiteral("Другая");
    ASSERT_TRUE(again.WriteTrack(0, read)) << again.Error().toStdString();
    check("after a title edit");
    EXPECT_EQ(ReadDb(ipod)[0].Title, QStringLiteral("Другая"));
}

// Edits through a listing another program has changed since reach the songs that listing showed: a song that
// is gone fails, the others keep their places, and neither program's change is undone.
TEST_F(IPodTest, EditsThroughAnOlderListingReachTheSongsItShowed)
{
    const QString ipod = Path(QStringLiteral("ipod"));
    ASSERT_TRUE(MakeIPod(ipod, "MA450"));
    TiPod device;
    ASSERT_TRUE(device.Open(ipod));
    for (int i = 1; i <= 3; ++i) {
        const QString mp3 = Path(QStringLiteral("s%1.mp3").arg(i));
        ASSERT_TRUE(MakeTaggedMp3(mp3, QStringLiteral("T%1").arg(i), {}, {}, QString::number(i), {}));
        ASSERT_TRUE(device.AddFile(mp3)) << device.Error().toStdString();
    }
    {
        TiPod other;
        ASSERT_TRUE(other.Open(ipod));
        ASSERT_TRUE(other.DeleteTracks({0})) << other.Error().toStdString();
    }
    for (const int index : {2, 1}) {
        TSong song = device.SongAt(index);
        song.Title = QStringLiteral("Песня %1").arg(index + 1);
        ASSERT_TRUE(device.WriteTrack(index, song)) << device.Error().toStdString();
        EXPECT_EQ(device.SongAt(index).Title, song.Title);
    }
    EXPECT_FALSE(device.WriteTrack(0, device.SongAt(0)));
    EXPECT_TRUE(device.Error().contains(QStringLiteral("другая программа"))) << device.Error().toStdString();
    const auto tracks = ReadDb(ipod);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].Title, QStringLiteral("Песня 2"));
    EXPECT_EQ(tracks[1].Title, QStringLiteral("Песня 3"));
}

struct TRefusedCase {
    const char* Name;
    QByteArray SysInfo;
    const char* Reason;   // a piece of the Russian reason
    friend void PrintTo(const TRefusedCase& c, std::ostream* os) { *os << c.Name; }
};

class IPodRefused : public IPodTest, public ::testing::WithParamInterface<TRefusedCase> {};

// A model libgpod cannot write correctly is read but never written: no file copied, the database as it was.
TEST_P(IPodRefused, UnwritableModelIsNeverWrittenHalf)
{
    const QString ipod = Path(QStringLiteral("ipod"));
    ASSERT_TRUE(MakeIPod(ipod, "MA450"));
    const QString mp3 = Path(QStringLiteral("s.mp3"));
    ASSERT_TRUE(MakeTaggedMp3(mp3, QStringLiteral("T"), {}, {}, QStringLiteral("1"), {}));
    {
        TiPod device;
        ASSERT_TRUE(device.Open(ipod));
        ASSERT_TRUE(device.AddFile(mp3));
    }
    SetSysInfo(ipod, GetParam().SysInfo);
    const QByteArray db = HashRange(ipod + QStringLiteral("/iPod_Control/iTunes/iTunesDB"));

    TiPod device;
    ASSERT_TRUE(device.Open(ipod));
    QString reason;
    EXPECT_FALSE(device.Writable(&reason));
    EXPECT_TRUE(reason.contains(QString::fromUtf8(GetParam().Reason))) << reason.toStdString();
    EXPECT_EQ(device.SongsFromIPod().Count(), 1);
    EXPECT_FALSE(device.AddFile(mp3));
    EXPECT_EQ(device.Error(), reason);
    EXPECT_FALSE(device.WriteTrack(0, device.SongAt(0)));
    EXPECT_FALSE(device.DeleteTracks({0}));
    EXPECT_EQ(HashRange(ipod + QStringLiteral("/iPod_Control/iTunes/iTunesDB")), db);
    EXPECT_EQ(ReadDb(ipod).size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(ReadDb(ipod)[0].File));
    const QDir music(ipod + QStringLiteral("/iPod_Control/Music"));
    qsizetype files = 0;
    for (const QString& sub : music.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        files += QDir(music.filePath(sub)).entryList(QDir::Files).size();
    EXPECT_EQ(files, 1);
}

INSTANTIATE_TEST_SUITE_P(Models, IPodRefused,
                         ::testing::Values(TRefusedCase{"Shuffle3G", "ModelNumStr: xB867\n", "shuffle"},
                                           TRefusedCase{"Nano6G", "ModelNumStr: xC525\n", "контрольной суммой"},
                                           TRefusedCase{"Nano5GWithoutHashInfo", "ModelNumStr: xC027\n", "HashInfo"},
                                           TRefusedCase{"ClassicWithoutFirewireGuid", "ModelNumStr: xB029\n",
                                                        "FirewireGuid"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A disk that fills up during the database write: the copied song goes again, the old database stays.
TEST_F(IPodTest, FailedDatabaseWriteLeavesNoCopiedFile)
{
    const QString ipod = Path(QStringLiteral("ipod"));
    ASSERT_TRUE(MakeIPod(ipod, "MA450"));
    const QString dbFile = ipod + QStringLiteral("/iPod_Control/iTunes/iTunesDB");
    // A song smaller than the database, so that the copy fits under the limit and the database does not.
    const QString mp3 = Path(QStringLiteral("s.mp3"));
    ASSERT_TRUE(MakeMp3(mp3, 0.1,
                        {QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("-m"), QStringLiteral("m")}));
    const qint64 limit = QFileInfo(dbFile).size() - 512;
    ASSERT_LT(QFileInfo(mp3).size(), limit);
    const QByteArray db = HashRange(dbFile);
    TiPod device;
    ASSERT_TRUE(device.Open(ipod));
    const bool added = WithFileSizeLimit(limit, [&] { return device.AddFile(mp3); });
    ASSERT_FALSE(added);
    EXPECT_FALSE(device.Error().isEmpty());
    EXPECT_EQ(device.Count(), 0);
    EXPECT_EQ(HashRange(dbFile), db);
    const QDir music(ipod + QStringLiteral("/iPod_Control/Music"));
    for (const QString& sub : music.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(QDir(music.filePath(sub)).entryList(QDir::Files).isEmpty()) << sub.toStdString();
    // The device is still good for the next song.
    ASSERT_TRUE(device.AddFile(mp3)) << device.Error().toStdString();
    EXPECT_EQ(ReadDb(ipod).size(), 1u);
}

// What a killed run left is settled when the device is next opened, and only that: a copy the journal names and
// the database does not list goes; a listed file, a file no entry names, a path outside the music folders and
// an entry a live process holds stay.
TEST_F(IPodTest, OpenRemovesOnlyTheCopiesAKilledRunLeft)
{
    const QString ipod = Path(QStringLiteral("ipod"));
    ASSERT_TRUE(MakeIPod(ipod, "MA477"));
    const QString mp3 = Path(QStringLiteral("s.mp3"));
    ASSERT_TRUE(MakeTaggedMp3(mp3, QStringLiteral("T"), {}, {}, QStringLiteral("1"), {}));
    {
        TiPod device;
        ASSERT_TRUE(device.Open(ipod));
        ASSERT_TRUE(device.AddFile(mp3)) << device.Error().toStdString();
    }
    const QString listed = ReadDb(ipod)[0].File;
    const QString relativeListed = QDir(ipod).relativeFilePath(listed);
    const QString journal = ipod + QStringLiteral("/iPod_Control/iTunes/Lyrevane");
    QDir().mkpath(journal);
    const struct {
        const char* Entry;
        QString Names;
        bool Gone;
    } files[] = {
        {"copy-1", QStringLiteral("iPod_Control/Music/F00/lyrv00000001.mp3"), true},
        {"copy-2", relativeListed, false},
        {"copy-3", QStringLiteral("iPod_Control/Music/F02/lyrv00000003.mp3"), false},   // held below
        {"copy-4", QStringLiteral("../outside.mp3"), false},
        {nullptr, QStringLiteral("iPod_Control/Music/F01/ABCD.mp3"), false},   // another program's
    };
    for (const auto& f : files) {
        if (!QFileInfo::exists(ipod + QLatin1Char('/') + f.Names)) {
            ASSERT_TRUE(WriteFileBytes(ipod + QLatin1Char('/') + f.Names, "audio"));
        }
        if (f.Entry) {
            ASSERT_TRUE(WriteFileBytes(journal + QLatin1Char('/') + QLatin1String(f.Entry), f.Names.toUtf8()));
        }
    }
    const int held = ::open(QFile::encodeName(journal + QStringLiteral("/copy-3")).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    TiPod device;
    ASSERT_TRUE(device.Open(ipod)) << device.Error().toStdString();
    ::close(held);
    for (const auto& f : files) {
        EXPECT_EQ(QFileInfo::exists(ipod + QLatin1Char('/') + f.Names), !f.Gone) << f.Names.toStdString();
        if (f.Entry) {
            const bool stays = QLatin1String(f.Entry) == QLatin1String("copy-3");
            EXPECT_EQ(QFileInfo::exists(journal + QLatin1Char('/') + QLatin1String(f.Entry)), stays) << f.Entry;
        }
    }
    EXPECT_EQ(device.Count(), 1);
}

TEST_F(IPodTest, OpenRefusesAFolderWithoutIPod)
{
    TiPod device;
    EXPECT_FALSE(device.Open(Dir.path()));
    EXPECT_TRUE(device.Error().contains(QStringLiteral("iPod_Control")));
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(IPodTest, AddFileOfAnUnknownKindAddsNothing)
{
    const QString ipod = Path(QStringLiteral("ipod"));
    ASSERT_TRUE(MakeIPod(ipod, "MA450"));
    const QString text = Path(QStringLiteral("notes.txt"));
    WriteFileBytes(text, "hello");
    TiPod device;
    ASSERT_TRUE(device.Open(ipod));
    EXPECT_FALSE(device.AddFile(text));
    EXPECT_TRUE(ReadDb(ipod).empty());
}

TEST(IPodMounts, MountTableFieldsAreUnescaped)
{
    const auto entries = ParseMountTable("proc /proc proc rw 0 0\n"
                                         "/dev/sdb1 /media/user/My\\040iPod vfat rw,nosuid 0 0\n"
                                         "/dev/sdc1 /mnt/back\\134slash\\011tab ext4 rw 0 0\n"
                                         "\n"
                                         "lonely\n"
                                         "/dev/sdd1 /mnt/bad\\9escape vfat rw 0 0\n");
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[1].Device, QStringLiteral("/dev/sdb1"));
    EXPECT_EQ(entries[1].Mount, QStringLiteral("/media/user/My iPod"));
    EXPECT_EQ(entries[2].Mount, QStringLiteral("/mnt/back\\slash\ttab"));
    EXPECT_EQ(entries[3].Mount, QStringLiteral("/mnt/bad\\9escape"));
}

TEST(IPodMounts, RescanFindsIPodFoldersAndReportsChangesOnly)
{
    QTemporaryDir dir;
    const QString ipod = dir.filePath(QStringLiteral("My iPod"));
    const QString stick = dir.filePath(QStringLiteral("stick"));
    QDir().mkpath(ipod + QStringLiteral("/IPOD_CONTROL"));   // as a FAT file system may show it
    QDir().mkpath(stick);
    QString escaped = ipod;
    escaped.replace(QLatin1Char(' '), QStringLiteral("\\040"));
    const QString table = dir.filePath(QStringLiteral("mounts"));
    WriteFileBytes(table,
                   QStringLiteral("sysfs /sys sysfs rw 0 0\n/dev/sdb1 %1 vfat rw 0 0\n/dev/sdc1 %2 ext4 rw 0 0\n")
                       .arg(escaped, stick)
                       .toUtf8());

    TIPodFinder finder(table);
    int calls = 0;
    QStringList seen;
    finder.Changed = [&](const QStringList& folders) {
        ++calls;
        seen = folders;
    };
    EXPECT_TRUE(finder.Rescan());
    EXPECT_EQ(seen, QStringList{ipod});
    EXPECT_FALSE(finder.Rescan());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(MountedDevice(ipod, table), QStringLiteral("/dev/sdb1"));

    QDir().mkpath(stick + QStringLiteral("/iPod_Control"));
    EXPECT_TRUE(finder.Rescan());
    EXPECT_EQ(seen, (QStringList{ipod, stick}));
    QDir(ipod).removeRecursively();
    EXPECT_TRUE(finder.Rescan());
    EXPECT_EQ(seen, QStringList{stick});
    EXPECT_EQ(calls, 3);
}

TEST(IPodEject, WithoutUdisksTheUserIsToldToUnmount)
{
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir empty;
    qputenv("PATH", empty.path().toUtf8());
    QString message;
    const bool ok = TiPod::Eject(empty.path(), &message);
    qputenv("PATH", path);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(message.contains(QStringLiteral("udisksctl"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("вручную"))) << message.toStdString();
}

}   // namespace
