// Fields of several values (the MusicBrainz ids of the credited artists) in every format: written as the
// format's own several values, read back into one record, judged by mutagen both ways.
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <functional>

using namespace testing_support;

namespace {

const QStringList kArtists{QStringLiteral("f5e2a4c3-0000-4000-8000-000000000004"),
                           QStringLiteral("a6f3b5d4-0000-4000-8000-000000000005")};
const QStringList kAlbumArtists{QStringLiteral("b7a4c6e5-0000-4000-8000-000000000006"),
                                QStringLiteral("c8b5d7f6-0000-4000-8000-000000000007"),
                                QStringLiteral("d9c6e8a7-0000-4000-8000-000000000008")};

struct TFormatCase {
    const char* Ext;
    std::function<bool(const QString&)> Make;
    const char* ArtistKey;   // mutagen's key of each field
    const char* AlbumArtistKey;
    const char* Assign;   // the Python that sets tags[key] to the list of strings v
    const char* Save;     // the Python that saves f
};

bool MakeWma(const QString& path)
{
    const QString wav = path + QStringLiteral(".wav");
    return MakeWav(wav, 0.5) && Run(RequireTool(QStringLiteral("ffmpeg")),
                                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), wav,
                                     QStringLiteral("-c:a"), QStringLiteral("wmav2"), path})
                                    .Ok();
}

bool MakeApe(const QString& path)
{
    const QString wav = path + QStringLiteral(".wav");
    return MakeWav(wav, 0.5) &&
           Run(RequireTool(QStringLiteral("java")),
               {QStringLiteral("-jar"), QStringLiteral("/usr/share/java/jmac.jar"), QStringLiteral("c2"), wav, path})
               .Ok();
}

const TFormatCase kFormats[] = {
    {"flac", [](const QString& p) { return MakeFlac(p, 0.5); }, "MUSICBRAINZ_ARTISTID", "MUSICBRAINZ_ALBUMARTISTID",
     "f[key] = v", "f.save()"},
    {"ogg", [](const QString& p) { return MakeOggVorbis(p, 0.5); }, "MUSICBRAINZ_ARTISTID", "MUSICBRAINZ_ALBUMARTISTID",
     "f[key] = v", "f.save()"},
    {"m4a", [](const QString& p) { return MakeM4a(p, 0.5); }, "----:com.apple.iTunes:MusicBrainz Artist Id",
     "----:com.apple.iTunes:MusicBrainz Album Artist Id", "f[key] = [x.encode() for x in v]", "f.save()"},
    {"wma", MakeWma, "MusicBrainz/Artist Id", "MusicBrainz/Album Artist Id", "f[key] = v", "f.save()"},
    {"ape", MakeApe, "MUSICBRAINZ_ARTISTID", "MUSICBRAINZ_ALBUMARTISTID", "f[key] = v", "f.save()"},
    // mutagen joins the values of an ID3v2.3 frame with "/" unless told otherwise.
    {"mp3", [](const QString& p) { return MakeMp3(p, 0.5); }, "TXXX:MusicBrainz Artist Id",
     "TXXX:MusicBrainz Album Artist Id",
     "from mutagen.id3 import TXXX\nf.tags.add(TXXX(encoding=3, desc=key[5:], text=v))", "f.save(v2_version=3)"},
};

// Python that opens the file given first as F, with tags.
const char* kOpen = "import sys, json, mutagen\nf = mutagen.File(sys.argv[1])\n"
                    "if f.tags is None:\n    f.add_tags()\n";

// Each key's values as mutagen lists them.
QList<QStringList> MutagenValues(const QString& path, const TFormatCase& c)
{
    const TRunResult r = RunPython(
        QString::fromLatin1(kOpen) +
            QStringLiteral("def values(key):\n"
                           "    if key not in f.tags:\n        return []\n"
                           "    v = f.tags[key]\n"
                           "    if hasattr(v, 'text'):\n        return list(v.text)\n"
                           "    if isinstance(v, list):\n"
                           "        return [bytes(x).decode() if isinstance(x, bytes) else str(x) for x in v]\n"
                           "    return list(v)\n"
                           "print(json.dumps([values(k) for k in sys.argv[2:]]))\n"),
        {path, QString::fromLatin1(c.ArtistKey), QString::fromLatin1(c.AlbumArtistKey)});
    EXPECT_TRUE(r.Ok()) << r.StdErr.toStdString();
    QList<QStringList> out;
    for (const auto& key : QJsonDocument::fromJson(r.StdOut.toUtf8()).array()) {
        QStringList values;
        for (const auto& v : key.toArray())
            values << v.toString();
        out << values;
    }
    return out;
}

class SeveralValues : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitSongFormats(); }
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QTemporaryDir FDir;
};

TEST_F(SeveralValues, ArtistIdsAreSeveralValuesOfTheFormatBothWays)
{
    for (const TFormatCase& c : kFormats) {
        SCOPED_TRACE(c.Ext);
        const QString path = FDir.filePath(QStringLiteral("ours.") + QLatin1String(c.Ext));
        ASSERT_TRUE(c.Make(path));
        const QByteArray audio = DecodedPcmHash(path);

        TSong song;
        ASSERT_TRUE(ReadSong(path, song));
        song.MusicBrainzArtistId = JoinFieldValues(kArtists);
        song.MusicBrainzAlbumArtistId = JoinFieldValues(kAlbumArtists);
        ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();
        EXPECT_EQ(DecodedPcmHash(path), audio);
        EXPECT_EQ(MutagenValues(path, c), (QList<QStringList>{kArtists, kAlbumArtists}));
        TSong back;
        ASSERT_TRUE(ReadSong(path, back));
        EXPECT_EQ(back.MusicBrainzArtistId, song.MusicBrainzArtistId);
        EXPECT_EQ(back.MusicBrainzAlbumArtistId, song.MusicBrainzAlbumArtistId);

        // One id left: one value.
        back.MusicBrainzArtistId = kArtists[1];
        ASSERT_TRUE(WriteSong(path, back)) << LastWriteError().toStdString();
        EXPECT_EQ(MutagenValues(path, c), (QList<QStringList>{{kArtists[1]}, kAlbumArtists}));

        // What mutagen writes.
        const QString theirs = FDir.filePath(QStringLiteral("theirs.") + QLatin1String(c.Ext));
        ASSERT_TRUE(c.Make(theirs));
        const TRunResult r = RunPython(QString::fromLatin1(kOpen) +
                                           QStringLiteral("for key, v in zip(sys.argv[2::2], sys.argv[3::2]):\n"
                                                          "    v = v.split('|')\n    ") +
                                           QString::fromLatin1(c.Assign).replace(QLatin1Char('\n'), "\n    ") +
                                           QLatin1Char('\n') + QLatin1String(c.Save) + QLatin1Char('\n'),
                                       {theirs, QString::fromLatin1(c.ArtistKey), kArtists.join(QLatin1Char('|')),
                                        QString::fromLatin1(c.AlbumArtistKey), kAlbumArtists.join(QLatin1Char('|'))});
        ASSERT_TRUE(r.Ok()) << r.StdErr.toStdString();
        TSong read;
        ASSERT_TRUE(ReadSong(theirs, read));
        EXPECT_EQ(read.MusicBrainzArtistId, JoinFieldValues(kArtists));
        EXPECT_EQ(read.MusicBrainzAlbumArtistId, JoinFieldValues(kAlbumArtists));
    }
}

}   // namespace
