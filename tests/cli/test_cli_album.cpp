// lyrevane album against local servers answering as MusicBrainz, Discogs and a CDDB server: candidates as
// JSON, the disc of a multi-disc release, vinyl positions, the disc id of the given files, and the write
// into real files read back by mutagen (the command's function, called in-process).
#include "metadata/SongIO.h"
#include "online/MockHttpServer.h"
#include "online/QtTestApp.h"
#include "online/Web.h"
#include "platform/UndoJournal.h"
#include "shell/Settings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <unistd.h>

using namespace testing_support;

int CmdAlbum(const QStringList& arguments);

namespace {

const QByteArray kMbSearch = R"X(<?xml version="1.0" encoding="UTF-8"?>
<metadata xmlns="http://musicbrainz.org/ns/mmd-2.0#" xmlns:ns2="http://musicbrainz.org/ns/ext#-2.0">
<release-list count="1" offset="0"><release id="mbid-1" ns2:score="100"><title>Двойной</title>
<artist-credit><name-credit><artist id="a"><name>Группа</name></artist></name-credit></artist-credit><date>2001-02-03</date>
</release></release-list></metadata>)X";

const QByteArray kMbRelease = R"X(<?xml version="1.0" encoding="UTF-8"?>
<metadata xmlns="http://musicbrainz.org/ns/mmd-2.0#"><release id="mbid-1"><title>Двойной</title><date>2001-02-03</date>
<artist-credit><name-credit><artist id="a"><name>Группа</name></artist></name-credit></artist-credit>
<medium-list count="2">
<medium><position>1</position><track-list count="2">
 <track id="t1"><number>1</number><title>Первая</title><recording id="r1"><title>Первая</title><length>1000</length></recording></track>
 <track id="t2"><number>2</number><recording id="r2"><title>Вторая</title><length>1000</length></recording></track>
</track-list></medium>
<medium><position>2</position><track-list count="2">
 <track id="t3"><number>1</number><title>Третья</title><recording id="r3"><title>Третья</title></recording></track>
 <track id="t4"><number>2</number><title>Четвёртая</title><recording id="r4"><title>Четвёртая</title></recording></track>
</track-list></medium>
</medium-list></release></metadata>)X";

const QByteArray kDiscogsRelease = R"X({"id": 5, "title": "Side By Side", "year": 1979, "genres": ["Jazz"],
 "artists": [{"name": "Trio (3)", "join": ""}],
 "tracklist": [{"position": "", "type_": "heading", "title": "Side A"},
               {"position": "A1", "type_": "track", "title": "Up", "duration": "3:00"},
               {"position": "", "type_": "heading", "title": "Side B"},
               {"position": "B1", "type_": "track", "title": "Down", "duration": "4:00"}]})X";

TMockAnswer Answer(const TMockRequest& r)
{
    const QString path = r.Path();
    if (path == QLatin1String("/ws/2/release/"))
        return TMockAnswer::Ok(kMbSearch, "application/xml");
    if (path == QLatin1String("/ws/2/release/mbid-1"))
        return TMockAnswer::Ok(kMbRelease, "application/xml");
    if (path == QLatin1String("/releases/5")) {
        if (r.Headers.value("authorization") != "Discogs token=tok")
            return TMockAnswer::Status_(401, "Unauthorized",
                                        R"X({"message": "You must authenticate to access this resource."})X");
        return TMockAnswer::Ok(kDiscogsRelease, "application/json");
    }
    if (path == QLatin1String("/cddb.cgi")) {
        const QString cmd = r.Query(QStringLiteral("cmd"));
        if (cmd.startsWith(QLatin1String("cddb+query+")))
            return TMockAnswer::Ok("211 Found inexact matches, list follows (until terminating `.')\r\n"
                                   "rock 11111111 Группа / Один\r\nmisc 22222222 Other / Two\r\n.\r\n",
                                   "text/plain");
        const QByteArray id = cmd.endsWith(QLatin1String("11111111")) ? "11111111" : "22222222";
        return TMockAnswer::Ok("210 rock " + id +
                                   " CD database entry follows\r\nDTITLE=Группа / Один\r\nDYEAR=1999\r\n"
                                   "DGENRE=Rock\r\nTTITLE0=Раз\r\nTTITLE1=Два\r\nTTITLE2=Три\r\n.\r\n",
                               "text/plain");
    }
    return TMockAnswer::Status_(404, "Not Found");
}

// Standard output (or with Stream STDERR_FILENO standard error) of Body, as the terminal would get it.
QByteArray CaptureStdout(const std::function<void()>& body, int stream = STDOUT_FILENO)
{
    fflush(stdout);
    fflush(stderr);
    char name[] = "/tmp/lyrevane-album-outXXXXXX";
    const int fd = mkstemp(name);
    const int saved = dup(stream);
    dup2(fd, stream);
    body();
    fflush(stdout);
    fflush(stderr);
    dup2(saved, stream);
    ::close(saved);
    ::close(fd);
    QByteArray out = ReadFileBytes(QString::fromLatin1(name));
    ::unlink(name);
    return out;
}

const char* const kReadTags = R"X(
import sys, json, mutagen
out = []
for p in sys.argv[1:]:
    f = mutagen.File(p, easy=True)
    out.append({k: (f.get(k) or [''])[0] for k in ('tracknumber', 'title', 'artist', 'album', 'date', 'genre')})
print(json.dumps(out))
)X";

QJsonArray MutagenTags(const QStringList& files)
{
    const TRunResult r = RunPython(QString::fromLatin1(kReadTags), files);
    return QJsonDocument::fromJson(r.StdOut.toUtf8()).array();
}

class CliAlbum : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetHostSchedulers();
        InitSongFormats();
        SetRequestIntervalOverride(0);
        ASSERT_TRUE(FDir.isValid());
        TUndoSettings undo;
        undo.Folder = FDir.filePath(QStringLiteral("Undo"));
        SetUndoSettings(undo);
        SettingsIni().Clear();
        SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("MusicBrainzURL"), FServer.BaseURL());
        SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("DiscogsURL"),
                                  FServer.BaseURL() + QLatin1Char('/'));
        SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("CddbURL"),
                                  FServer.BaseURL() + QStringLiteral("/cddb.cgi"));
    }
    QString File(const QString& name) const { return FDir.filePath(name); }

    QTemporaryDir FDir;
    TMockHttpServer FServer{Answer};
};

}   // namespace

TEST_F(CliAlbum, SearchPrintsCandidatesWithEveryDisc)
{
    int status = -1;
    const QByteArray out = CaptureStdout([&] {
        status = CmdAlbum({QStringLiteral("search"), QStringLiteral("--musicbrainz"), QStringLiteral("--album"),
                           QStringLiteral("Двойной"), QStringLiteral("--json")});
    });
    ASSERT_EQ(status, 0);
    const QJsonArray candidates = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(candidates.size(), 1) << out.toStdString();
    const QJsonObject c = candidates[0].toObject();
    EXPECT_EQ(c[QStringLiteral("Service")].toString(), QStringLiteral("MusicBrainz"));
    EXPECT_EQ(c[QStringLiteral("ID")].toString(), QStringLiteral("mbid-1"));
    EXPECT_EQ(c[QStringLiteral("Artist")].toString(), QStringLiteral("Группа"));
    EXPECT_EQ(c[QStringLiteral("Year")].toString(), QStringLiteral("2001"));
    const QJsonArray tracks = c[QStringLiteral("Tracks")].toArray();
    ASSERT_EQ(tracks.size(), 4);
    EXPECT_EQ(tracks[1].toObject()[QStringLiteral("Title")].toString(), QStringLiteral("Вторая"));
    EXPECT_EQ(tracks[2].toObject()[QStringLiteral("Disc")].toInt(), 2);
    EXPECT_EQ(tracks[0].toObject()[QStringLiteral("Duration")].toString(), QStringLiteral("0:01"));
}

// The second disc of a release gets the second disc's titles, not the first's.
TEST_F(CliAlbum, ApplyWritesTheChosenDiscIntoTheFilesInOrder)
{
    const QStringList files = {File(QStringLiteral("a.mp3")), File(QStringLiteral("b.flac"))};
    ASSERT_TRUE(MakeMp3(files[0]));
    ASSERT_TRUE(MakeFlac(files[1]));
    const QByteArray before = HashRange(files[0]);
    const QByteArray dry = CaptureStdout([&] {
        EXPECT_EQ(CmdAlbum(QStringList{QStringLiteral("apply"), QStringLiteral("--musicbrainz"),
                                       QStringLiteral("mbid-1"), QStringLiteral("--disc"), QStringLiteral("2"),
                                       QStringLiteral("--dry-run")} +
                           files),
                  0);
    });
    EXPECT_TRUE(QString::fromUtf8(dry).contains(QStringLiteral("1. Третья / Группа"))) << dry.toStdString();
    EXPECT_EQ(HashRange(files[0]), before);

    const QByteArray notes = CaptureStdout(
        [&] {
            EXPECT_EQ(CmdAlbum(QStringList{QStringLiteral("apply"), QStringLiteral("--musicbrainz"),
                                           QStringLiteral("mbid-1"), QStringLiteral("--disc"), QStringLiteral("2")} +
                               files),
                      0);
        },
        STDERR_FILENO);
    // The release's artist is the album artist, which neither file can hold: said, never implied.
    for (const QString& file : files)
        EXPECT_TRUE(QString::fromUtf8(notes).contains(QStringLiteral("note: %1: the album artist is not stored in this "
                                                                     "format\n")
                                                          .arg(file)))
            << notes.toStdString();
    const QJsonArray tags = MutagenTags(files);
    ASSERT_EQ(tags.size(), 2);
    const char* titles[] = {"Третья", "Четвёртая"};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject t = tags[i].toObject();
        EXPECT_EQ(t[QStringLiteral("title")].toString(), QString::fromUtf8(titles[i]));
        EXPECT_EQ(t[QStringLiteral("tracknumber")].toString(), QString::number(i + 1));
        EXPECT_EQ(t[QStringLiteral("album")].toString(), QStringLiteral("Двойной"));
        EXPECT_EQ(t[QStringLiteral("artist")].toString(), QStringLiteral("Группа"));
        EXPECT_EQ(t[QStringLiteral("date")].toString(), QStringLiteral("2001"));
    }
    const QVector<TUndoBatchInfo> batches = ListUndoBatches();
    ASSERT_FALSE(batches.isEmpty());
    EXPECT_EQ(batches[0].Operation, QStringLiteral("Альбом из интернета"));
    EXPECT_EQ(batches[0].Files, 2);
}

TEST_F(CliAlbum, ApplyNumbersVinylSidesAndNeedsTheToken)
{
    const QStringList files = {File(QStringLiteral("a.mp3")), File(QStringLiteral("b.mp3"))};
    ASSERT_TRUE(MakeMp3(files[0]));
    ASSERT_TRUE(MakeMp3(files[1]));
    qunsetenv("LYREVANE_DISCOGS_TOKEN");
    EXPECT_EQ(CmdAlbum(QStringList{QStringLiteral("apply"), QStringLiteral("--discogs"), QStringLiteral("5")} + files),
              1);
    qputenv("LYREVANE_DISCOGS_TOKEN", "tok");
    EXPECT_EQ(CmdAlbum(QStringList{QStringLiteral("apply"), QStringLiteral("--discogs"), QStringLiteral("5")} + files),
              0);
    qunsetenv("LYREVANE_DISCOGS_TOKEN");
    const QJsonArray tags = MutagenTags(files);
    ASSERT_EQ(tags.size(), 2);
    EXPECT_EQ(tags[0].toObject()[QStringLiteral("title")].toString(), QStringLiteral("Up"));
    EXPECT_EQ(tags[1].toObject()[QStringLiteral("title")].toString(), QStringLiteral("Down"));
    EXPECT_EQ(tags[1].toObject()[QStringLiteral("tracknumber")].toString(), QStringLiteral("2"));
    EXPECT_EQ(tags[1].toObject()[QStringLiteral("artist")].toString(), QStringLiteral("Trio"));
    EXPECT_EQ(tags[1].toObject()[QStringLiteral("genre")].toString(), QStringLiteral("Jazz"));
}

TEST_F(CliAlbum, CddbSearchUsesTheFilesDiscAndTheUsersEmail)
{
    const QStringList files = {File(QStringLiteral("1.mp3")), File(QStringLiteral("2.mp3")),
                               File(QStringLiteral("3.mp3"))};
    for (const QString& f : files)
        ASSERT_TRUE(MakeMp3(f));
    // Without an e-mail the server is not asked.
    EXPECT_EQ(CmdAlbum(QStringList{QStringLiteral("search"), QStringLiteral("--cddb")} + files), 2);
    EXPECT_TRUE(FServer.Requests.empty());

    SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("CddbEmail"), QStringLiteral("me@example.org"));
    int status = -1;
    const QByteArray out = CaptureStdout([&] {
        status =
            CmdAlbum(QStringList{QStringLiteral("search"), QStringLiteral("--cddb"), QStringLiteral("--json")} + files);
    });
    ASSERT_EQ(status, 0);
    const QJsonArray candidates = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(candidates.size(), 2) << out.toStdString();
    EXPECT_EQ(candidates[0].toObject()[QStringLiteral("ID")].toString(), QStringLiteral("rock/11111111"));
    EXPECT_EQ(candidates[0].toObject()[QStringLiteral("Title")].toString(), QStringLiteral("Один"));
    EXPECT_EQ(candidates[0].toObject()[QStringLiteral("Tracks")].toArray().size(), 3);
    const QString query = FServer.Requests.at(0).Query(QStringLiteral("cmd"));
    // Three tracks starting at 2 seconds.
    EXPECT_TRUE(query.startsWith(QLatin1String("cddb+query+"))) << query.toStdString();
    EXPECT_TRUE(query.contains(QLatin1String("+3+150+"))) << query.toStdString();
    EXPECT_EQ(FServer.Requests.at(0).Query(QStringLiteral("hello")),
              QStringLiteral("me+example.org+LyrevaneTagger+1.0.6"));

    ASSERT_EQ(CmdAlbum(QStringList{QStringLiteral("apply"), QStringLiteral("--cddb"), QStringLiteral("rock/11111111")} +
                       files),
              0);
    const QJsonArray tags = MutagenTags(files);
    EXPECT_EQ(tags[2].toObject()[QStringLiteral("title")].toString(), QStringLiteral("Три"));
    EXPECT_EQ(tags[2].toObject()[QStringLiteral("album")].toString(), QStringLiteral("Один"));
    EXPECT_EQ(tags[2].toObject()[QStringLiteral("date")].toString(), QStringLiteral("1999"));
}

TEST_F(CliAlbum, UsageErrors)
{
    EXPECT_EQ(CmdAlbum({}), 2);
    EXPECT_EQ(CmdAlbum({QStringLiteral("search"), QStringLiteral("--album"), QStringLiteral("x")}), 2);
    EXPECT_EQ(CmdAlbum({QStringLiteral("search"), QStringLiteral("--musicbrainz"), QStringLiteral("--discogs"),
                        QStringLiteral("--album"), QStringLiteral("x")}),
              2);
    EXPECT_EQ(CmdAlbum({QStringLiteral("apply"), QStringLiteral("--musicbrainz"), QStringLiteral("x")}), 2);
    EXPECT_EQ(CmdAlbum({QStringLiteral("apply"), QStringLiteral("--cddb"), QStringLiteral("nodisc"),
                        QStringLiteral("f.mp3")}),
              2);
    EXPECT_TRUE(FServer.Requests.empty());
}
