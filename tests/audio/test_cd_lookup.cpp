// Looking a disc up by its MusicBrainz disc id against a local server that answers as the service does:
// the id computed from the disc's table goes into the request, the releases holding it come back.
#include "audio/CDDiscId.h"
#include "online/MockHttpServer.h"
#include "online/MusicBrainz.h"
#include "online/QtTestApp.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

const QByteArray kDiscAnswer = R"X(<?xml version="1.0" encoding="UTF-8"?>
<metadata xmlns="http://musicbrainz.org/ns/mmd-2.0#">
<disc id="49HHV7Eb8UKF3aQiNmu1GR8vKTY-"><sectors>95462</sectors>
 <offset-list count="6"><offset position="1">150</offset></offset-list>
 <release-list count="2">
  <release id="cccccccc-0000-0000-0000-000000000001"><title>Альбом</title><date>2001</date>
   <artist-credit><name-credit><artist id="a"><name>Группа</name></artist></name-credit></artist-credit>
   <medium-list count="1"><medium><position>1</position><format>CD</format>
    <disc-list count="1"><disc id="49HHV7Eb8UKF3aQiNmu1GR8vKTY-"/></disc-list>
    <track-list count="2"><track id="t1"><position>1</position><number>1</number><title>Первая</title>
     <length>203000</length><recording id="r1"><title>Первая</title></recording></track>
     <track id="t2"><position>2</position><number>2</number><recording id="r2"><title>Вторая</title>
     <length>62000</length></recording></track></track-list></medium></medium-list>
  </release>
  <release id="cccccccc-0000-0000-0000-000000000002"><title>Reissue</title></release>
 </release-list></disc></metadata>)X";

TMusicBrainz QuickMusicBrainz(const QString& base)
{
    TMusicBrainz mb(base);
    mb.Options.MinIntervalMs = 0;
    mb.Options.RetryBaseMs = 20;
    return mb;
}

TCDDiscToc ExampleDisc()
{
    return {
        {{1, 0, false}, {2, 15213, false}, {3, 32164, false}, {4, 46442, false}, {5, 63264, false}, {6, 80339, false}},
        95312};
}

}   // namespace

TEST(MusicBrainzDiscId, TheDiscsIdFindsItsReleasesWithTracks)
{
    QString path;
    TMockHttpServer server([&](const TMockRequest& r) {
        path = QString::fromLatin1(r.Target);
        return TMockAnswer::Ok(kDiscAnswer, "application/xml; charset=UTF-8");
    });
    TMusicBrainz mb = QuickMusicBrainz(server.BaseURL());
    QVector<TAlbumRelease> releases;
    QString error;
    ASSERT_TRUE(mb.LookupDiscId(MusicBrainzDiscId(ExampleDisc()), releases, &error)) << error.toStdString();
    EXPECT_TRUE(path.startsWith(QStringLiteral("/ws/2/discid/49HHV7Eb8UKF3aQiNmu1GR8vKTY-?inc=recordings")))
        << path.toStdString();
    ASSERT_EQ(releases.size(), 2);
    EXPECT_EQ(releases[0].Title, QStringLiteral("Альбом"));
    EXPECT_EQ(releases[0].Artist, QStringLiteral("Группа"));
    ASSERT_EQ(releases[0].Media.size(), 1);
    ASSERT_EQ(releases[0].Media[0].Tracks.size(), 2);
    EXPECT_EQ(releases[0].Media[0].Tracks[1].Title, QStringLiteral("Вторая"));
    EXPECT_EQ(releases[1].Title, QStringLiteral("Reissue"));
}

TEST(MusicBrainzDiscId, UnknownDiscIsAnEmptyAnswerAndOtherRefusalsAreErrors)
{
    int status = 404;
    TMockHttpServer server([&](const TMockRequest&) {
        return TMockAnswer::Status_(status, "Refused", "<?xml version=\"1.0\"?><error><text>Not Found</text></error>");
    });
    TMusicBrainz mb = QuickMusicBrainz(server.BaseURL());
    QVector<TAlbumRelease> releases{TAlbumRelease()};
    QString error;
    EXPECT_TRUE(mb.LookupDiscId(QStringLiteral("x"), releases, &error));
    EXPECT_TRUE(releases.isEmpty());
    EXPECT_TRUE(error.isEmpty());
    status = 400;
    EXPECT_FALSE(mb.LookupDiscId(QStringLiteral("x"), releases, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Not Found"))) << error.toStdString();
}

TEST(MusicBrainzDiscId, BrokenAnswersAreErrorsNotCrashes)
{
    QVector<TAlbumRelease> releases;
    QString error;
    EXPECT_FALSE(TMusicBrainz::ParseDiscId("<metadata><disc", releases, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(TMusicBrainz::ParseDiscId("<metadata><disc id=\"x\"/></metadata>", releases, &error));
    EXPECT_TRUE(releases.isEmpty());
}
