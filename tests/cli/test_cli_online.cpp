// lyrevane fingerprint, lyrics and cover search/fetch against local servers answering as AcoustID,
// MusicBrainz, the Cover Art Archive and a lyrics site, on real files read back by mutagen (the commands'
// functions, called in-process).
#include "metadata/CoverPicture.h"
#include "metadata/SongIO.h"
#include "online/MockHttpServer.h"
#include "online/QtTestApp.h"
#include "online/Web.h"
#include "shell/Settings.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <unistd.h>

using namespace testing_support;

int CmdFingerprint(const QStringList& arguments);
int CmdLyrics(const QStringList& arguments);
int CmdCover(const QStringList& arguments);

namespace {

QByteArray CaptureStdout(const std::function<void()>& body)
{
    fflush(stdout);
    char name[] = "/tmp/lyrevane-online-outXXXXXX";
    const int fd = mkstemp(name);
    const int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    body();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(fd);
    QByteArray out = ReadFileBytes(QString::fromLatin1(name));
    ::unlink(name);
    return out;
}

QByteArray SmallJpeg()
{
    QByteArray rgb;
    for (int i = 0; i < 8 * 6; ++i)
        rgb += QByteArray("\x20\x80\xE0", 3);
    return EncodeJpeg(8, 6, rgb, 90);
}

const QByteArray kLyricsPage = R"H(<html><body><div id="text">Первая строка<br>Вторая строка</div></body></html>)H";

class CliOnline : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetHostSchedulers();
        InitSongFormats();
        SetRequestIntervalOverride(0);
        ASSERT_TRUE(FDir.isValid());
        FJpeg = SmallJpeg();
        SettingsIni().Clear();
        for (const char* key : {"MusicBrainzURL", "AcoustIDURL", "CoverArtURL"})
            SettingsIni().WriteString(QStringLiteral("Online"), QString::fromLatin1(key), FServer.BaseURL());
        SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("AcoustIDKey"), QStringLiteral("testkey"));
        FSites = File(QStringLiteral("lyrics.js"));
        WriteFileBytes(FSites, QStringLiteral(R"J({"data": [
          {"name": "Empty", "url": "%1/empty/<artist>", "lyricsblock": "id=text", "image": ""},
          {"name": "Site", "url": "%1/lyrics/<artist>/<title>", "lyricsblock": "id=text", "image": ""}]})J")
                                   .arg(FServer.BaseURL())
                                   .toUtf8());
    }
    void TearDown() override { SetRequestIntervalOverride(-1); }
    QString File(const QString& name) const { return FDir.filePath(name); }

    TMockAnswer Answer(const TMockRequest& r)
    {
        const QString path = r.Path();
        if (path == QLatin1String("/v2/lookup"))
            return TMockAnswer::Ok(R"J({"status": "ok", "results": [{"id": "x", "score": 0.87, "recordings": [
                {"id": "rec-1", "title": "Песня", "artists": [{"name": "Группа"}]},
                {"id": "rec-2", "title": "Песня (remix)", "artists": [{"name": "Группа"}]}]}]})J",
                                   "application/json");
        if (path == QStringLiteral("/lyrics/Группа/Песня"))
            return TMockAnswer::Ok(kLyricsPage, "text/html; charset=utf-8");
        if (path.startsWith(QLatin1String("/empty/")))
            return TMockAnswer::Ok("<html><body>nothing</body></html>", "text/html");
        if (path == QLatin1String("/ws/2/release/"))
            return TMockAnswer::Ok(
                R"X(<?xml version="1.0"?><metadata xmlns="http://musicbrainz.org/ns/mmd-2.0#"><release-list>
<release id="rel-1"><title>Альбом</title><artist-credit><name-credit><artist><name>Группа</name></artist></name-credit></artist-credit></release>
</release-list></metadata>)X",
                "application/xml");
        if (path == QLatin1String("/release/rel-1"))
            return TMockAnswer::Ok(
                QStringLiteral(
                    R"J({"images": [{"front": true, "image": "%1/cover.jpg", "thumbnails": {"250": "%1/cover-250.jpg"}}]})J")
                    .arg(FServer.BaseURL())
                    .toUtf8(),
                "application/json");
        if (path == QLatin1String("/cover.jpg")) {
            // The archive keeps its pictures elsewhere.
            TMockAnswer a = TMockAnswer::Status_(307, "Temporary Redirect");
            a.Headers.append({QByteArray("Location"), QByteArray("/stored/cover.jpg")});
            return a;
        }
        if (path == QLatin1String("/stored/cover.jpg"))
            return TMockAnswer::Ok(FJpeg, "image/jpeg");
        if (path == QLatin1String("/picture.png"))
            return TMockAnswer::Ok("\x89PNG\r\n\x1A\n rest", "image/png");
        return TMockAnswer::Status_(404, "Not Found");
    }

    QTemporaryDir FDir;
    QByteArray FJpeg;
    QString FSites;
    TMockHttpServer FServer{[this](const TMockRequest& r) { return Answer(r); }};
};

}   // namespace

TEST_F(CliOnline, FingerprintListsRecordingsAndCallsShortFilesTooShort)
{
    const QString song = File(QStringLiteral("песня.mp3"));
    const QString shortSong = File(QStringLiteral("short.wav"));
    ASSERT_TRUE(MakeMp3(song, 30.0));
    ASSERT_TRUE(MakeWav(shortSong, 2.0));
    int status = -1;
    const QByteArray out = CaptureStdout([&] { status = CmdFingerprint({QStringLiteral("--json"), song, shortSong}); });
    EXPECT_EQ(status, 1);
    const QJsonArray files = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(files.size(), 2) << out.toStdString();
    const QJsonArray recordings = files[0].toObject()[QStringLiteral("Recordings")].toArray();
    ASSERT_EQ(recordings.size(), 2);
    const QJsonObject first = recordings[0].toObject();
    EXPECT_EQ(first[QStringLiteral("MBID")].toString(), QStringLiteral("rec-1"));
    EXPECT_EQ(first[QStringLiteral("Title")].toString(), QStringLiteral("Песня"));
    EXPECT_EQ(first[QStringLiteral("Artist")].toString(), QStringLiteral("Группа"));
    EXPECT_DOUBLE_EQ(first[QStringLiteral("Score")].toDouble(), 0.87);
    EXPECT_FALSE(files[0].toObject().contains(QStringLiteral("Error")));
    EXPECT_TRUE(files[1].toObject()[QStringLiteral("Error")].toString().contains(QStringLiteral("короткая")));
    // One look-up: the short file never reached the service.
    ASSERT_EQ(FServer.Requests.size(), 1u);
    EXPECT_EQ(FServer.Requests[0].Query(QStringLiteral("duration")), QStringLiteral("30"));
    EXPECT_EQ(FServer.Requests[0].Query(QStringLiteral("client")), QStringLiteral("testkey"));
}

TEST_F(CliOnline, LyricsAskSitesInOrderAndWriteIntoTheFiles)
{
    const QString song = File(QStringLiteral("a.mp3"));
    const QString untitled = File(QStringLiteral("b.mp3"));
    ASSERT_TRUE(MakeMp3(song));
    ASSERT_TRUE(MakeMp3(untitled));
    TSong fields;
    ASSERT_TRUE(ReadSong(song, fields));
    fields.Artist = QStringLiteral("Группа");
    fields.Title = QStringLiteral("Песня");
    ASSERT_TRUE(WriteSong(song, fields));
    const QByteArray before = HashRange(untitled);

    int status = -1;
    const QByteArray printed = CaptureStdout([&] { status = CmdLyrics({QStringLiteral("--sites"), FSites, song}); });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(QString::fromUtf8(printed).contains(QStringLiteral("Первая строка\nВторая строка")))
        << printed.toStdString();

    CaptureStdout([&] {
        status = CmdLyrics({QStringLiteral("--sites"), FSites, QStringLiteral("--write"), song, untitled});
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(HashRange(untitled), before);
    const TRunResult r = RunPython(QStringLiteral("import sys, mutagen.id3\n"
                                                  "print(mutagen.id3.ID3(sys.argv[1]).getall('USLT')[0].text)\n"),
                                   {song});
    EXPECT_EQ(r.StdOut.trimmed().remove(QLatin1Char('\r')), QStringLiteral("Первая строка\nВторая строка"))
        << r.StdOut.toStdString();

    // Only the named site: it has no lyrics block.
    CaptureStdout([&] {
        status =
            CmdLyrics({QStringLiteral("--sites"), FSites, QStringLiteral("--site"), QStringLiteral("empty"), song});
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(CmdLyrics({QStringLiteral("--sites"), FSites, QStringLiteral("--site"), QStringLiteral("nowhere"), song}),
              2);
}

TEST_F(CliOnline, CoverSearchThenFetchStoresTheJpegBytes)
{
    int status = -1;
    const QByteArray out = CaptureStdout([&] {
        status = CmdCover({QStringLiteral("search"), QStringLiteral("--artist"), QStringLiteral("Группа"),
                           QStringLiteral("--album"), QStringLiteral("Альбом"), QStringLiteral("--json")});
    });
    ASSERT_EQ(status, 0);
    const QJsonArray hits = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(hits.size(), 1) << out.toStdString();
    const QString url = hits[0].toObject()[QStringLiteral("Url")].toString();
    EXPECT_EQ(url, FServer.BaseURL() + QStringLiteral("/cover.jpg"));
    EXPECT_EQ(hits[0].toObject()[QStringLiteral("Title")].toString(), QStringLiteral("Альбом"));

    const QStringList files = {File(QStringLiteral("a.mp3")), File(QStringLiteral("b.flac"))};
    ASSERT_TRUE(MakeMp3(files[0]));
    ASSERT_TRUE(MakeFlac(files[1]));
    ASSERT_EQ(CmdCover(QStringList{QStringLiteral("fetch"), url} + files), 0);
    const TRunResult r = RunPython(QStringLiteral("import sys, mutagen.id3, mutagen.flac\n"
                                                  "print(mutagen.id3.ID3(sys.argv[1]).getall('APIC')[0].data.hex())\n"
                                                  "p = mutagen.flac.FLAC(sys.argv[2]).pictures[0]\n"
                                                  "print(p.data.hex(), p.mime)\n"),
                                   files);
    const QStringList lines = r.StdOut.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << r.Output.toStdString();
    EXPECT_EQ(lines[0], QString::fromLatin1(FJpeg.toHex()));
    EXPECT_EQ(lines[1], QString::fromLatin1(FJpeg.toHex()) + QStringLiteral(" image/jpeg"));

    // A picture that is not JPEG, and an address that is not the web, change nothing.
    const QByteArray before = HashRange(files[0]);
    EXPECT_EQ(CmdCover({QStringLiteral("fetch"), FServer.BaseURL() + QStringLiteral("/picture.png"), files[0]}), 1);
    EXPECT_EQ(CmdCover({QStringLiteral("fetch"), QStringLiteral("file:///etc/passwd"), files[0]}), 2);
    EXPECT_EQ(HashRange(files[0]), before);
}
