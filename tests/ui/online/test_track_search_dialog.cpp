// The track search over real MP3 files (fpcalc fingerprints them) and a local server answering as AcoustID
// and MusicBrainz: the choice window for one song with several recordings, recording 0 for several songs,
// a cancelled choice, a file too short for a fingerprint, and the found fields written by the editor's save
// (read back by mutagen).
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "online/Keyring.h"
#include "online/MockHttpServer.h"
#include "online/Web.h"
#include "platform/UndoJournal.h"
#include "shell/Settings.h"
#include "ui/editor/CheckEdit.h"
#include "ui/window/SharedMenus.h"
#include "ui/editor/Editor.h"
#include "ui/editor/EditorState.h"
#include "ui/online/TrackSearchDialog.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeWidget>

using namespace ui_test;
using testing_support::TMockAnswer;
using testing_support::TMockHttpServer;
using testing_support::TMockRequest;

namespace {

const QByteArray kAcoustId = R"J({"status": "ok", "results": [{"id": "x", "score": 0.9, "recordings": [
  {"id": "rec-1", "title": "Кукушка", "artists": [{"name": "Кино"}], "releases": [{"id": "rel-1"}]},
  {"id": "rec-2", "title": "Кукушка (live)", "artists": [{"name": "Кино"}], "releases": [{"id": "rel-2"}]},
  {"id": "rec-3", "title": "Cuckoo", "artists": [{"name": "Cover Band"}]}]}]})J";

QByteArray Recording(const char* id, const char* title, const char* album, const char* date, const char* number)
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><metadata xmlns=\"http://musicbrainz.org/ns/mmd-2.0#\">"
               "<recording id=\"%1\"><title>%2</title><artist-credit><name-credit><artist id=\"art-kino\">"
               "<name>Кино</name></artist></name-credit></artist-credit><release-list><release id=\"rel\">"
               "<title>%3</title><date>%4</date><medium-list><medium><track-list count=\"12\">"
               "<track id=\"trk-%1\"><number>%5</number></track></track-list></medium></medium-list>"
               "</release></release-list></recording></metadata>")
        .arg(QString::fromLatin1(id), QString::fromUtf8(title), QString::fromUtf8(album), QString::fromLatin1(date),
             QString::fromLatin1(number))
        .toUtf8();
}

const char* const kReadTags =
    "\n"
    "import sys, json, mutagen\n"
    "print(json.dumps([{k: (mutagen.File(p, easy=True).get(k) or [''])[0]\n"
    "                   for k in ('tracknumber', 'title', 'artist', 'album', 'date')} for p in sys.argv[1:]]))\n";

}   // namespace

class TestWebSearchTrack : public QObject {
    Q_OBJECT
private:
    QTemporaryDir FHome;
    QTemporaryDir FMusic;
    QStringList FLookups;   // recordings asked of MusicBrainz
    TMockHttpServer FServer{[this](const TMockRequest& r) { return Answer(r); }};

    TMockAnswer Answer(const TMockRequest& r)
    {
        const QString path = r.Path();
        if (path == QLatin1String("/v2/lookup"))
            return TMockAnswer::Ok(kAcoustId, "application/json");
        if (path.startsWith(QLatin1String("/ws/2/recording/"))) {
            const QString id = path.section(QLatin1Char('/'), -1);
            FLookups << id;
            // A recording on no release: the answer names no album, number or year.
            if (id == QLatin1String("rec-3"))
                return TMockAnswer::Ok(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><metadata xmlns=\"http://musicbrainz.org/ns/mmd-2.0#\">"
                    "<recording id=\"rec-3\"><title>Cuckoo</title><artist-credit><name-credit joinphrase=\" &amp; \">"
                    "<artist id=\"art-1\"><name>Cover Band</name></artist></name-credit><name-credit><artist "
                    "id=\"art-2\"><name>Guest</name></artist></name-credit></artist-credit></recording></metadata>",
                    "application/xml");
            if (id == QLatin1String("rec-2"))
                return TMockAnswer::Ok(Recording("rec-2", "Кукушка (live)", "Концерт", "1990-01-01", "7"),
                                       "application/xml");
            return TMockAnswer::Ok(Recording("rec-1", "Кукушка", "Звезда по имени Солнце", "1989", "5"),
                                   "application/xml");
        }
        return TMockAnswer::Status_(404, "Not Found");
    }

    // Songs long enough for a fingerprint (Seconds of tone each), all selected.
    void Fill(TSongListView& view, TSongs& songs, QStringList& files, const QStringList& names, double seconds = 20)
    {
        files.clear();
        for (const QString& name : names) {
            const QString path = FMusic.filePath(name);
            QFile::remove(path);
            QVERIFY(MakeMp3(path, name, QStringLiteral("Old"), QStringLiteral("Old album"), seconds));
            files << path;
        }
        FillView(view, songs, {});
        for (const QString& f : files)
            AddFileToList(*view.Model(), f, songs);
        QVector<int> rows;
        for (int i = 0; i < files.size(); ++i)
            rows << i;
        view.SelectRows(rows);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", FHome.path().toUtf8());
        InitSongFormats();
        SetSharedMenus(new TSharedMenus(this));
        SetSecretStore(std::make_unique<TMemorySecretStore>());
        SetRequestIntervalOverride(0);
        TUndoSettings undo;
        undo.Folder = FHome.filePath(QStringLiteral("Undo"));
        SetUndoSettings(undo);
        for (const char* key : {"MusicBrainzURL", "AcoustIDURL"})
            SettingsIni().WriteString(QStringLiteral("Online"), QString::fromLatin1(key), FServer.BaseURL());
        SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("AcoustIDKey"), QStringLiteral("key"));
    }

    void cleanup()
    {
        TTrackSearchDialog::SetShowHook(nullptr);
        ResetHostSchedulers();
        FLookups.clear();
    }

    void oneSongChoosesAmongTheRecordingsAndTheSaveWritesThem()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files, {QStringLiteral("song.mp3")});
        TEditor editor;
        editor.ReadFiles(&view, songs);
        QStringList rows;
        TTrackSearchDialog::SetShowHook([&](TTrackSearchDialog& w) {
            for (int i = 0; i < w.lvTracks->topLevelItemCount(); ++i)
                rows << w.lvTracks->topLevelItem(i)->text(0) + QStringLiteral(" / ") +
                            w.lvTracks->topLevelItem(i)->text(1);
            w.Chosen = 1;
            return int(QDialog::Accepted);
        });
        // The field panel's first web button.
        editor.WebLookup->actions().at(0)->trigger();
        QCOMPARE(rows, (QStringList{"Кукушка / Кино", "Кукушка (live) / Кино", "Cuckoo / Cover Band"}));
        QCOMPARE(FLookups, QStringList{QStringLiteral("rec-2")});
        QCOMPARE(editor.Title->Text(), QStringLiteral("Кукушка (live)"));
        QCOMPARE(editor.Album->Text(), QStringLiteral("Концерт"));
        QVERIFY(editor.SaveFiles(&view, songs));
        QString output;
        QVERIFY2(RunTool(QStringLiteral("/usr/bin/python3"),
                         QStringList{QStringLiteral("-c"), QString::fromLatin1(kReadTags)} + files, &output),
                 qPrintable(output));
        const QJsonObject tags = QJsonDocument::fromJson(output.toUtf8()).array().at(0).toObject();
        QCOMPARE(tags[QStringLiteral("title")].toString(), QStringLiteral("Кукушка (live)"));
        QCOMPARE(tags[QStringLiteral("artist")].toString(), QStringLiteral("Кино"));
        QCOMPARE(tags[QStringLiteral("album")].toString(), QStringLiteral("Концерт"));
        QCOMPARE(tags[QStringLiteral("tracknumber")].toString(), QStringLiteral("7"));
        QCOMPARE(tags[QStringLiteral("date")].toString(), QStringLiteral("1990"));
        // The chosen recording's id reaches the file where MP3 keeps it.
        TSong read;
        QVERIFY(ReadSong(files[0], read));
        if (!SongFieldStored(files[0], &TSong::MusicBrainzRecordingId))
            QSKIP("MP3 keeps no musicbrainz_recordingid yet");
        QCOMPARE(read.MusicBrainzRecordingId, QStringLiteral("rec-2"));
        QCOMPARE(read.MusicBrainzTrackId, QStringLiteral("trk-rec-2"));
    }

    // A match on no release used to blank the number, album and year in the editor, and the save then
    // deleted them from the file: now they stay unticked and the file keeps them.
    void matchWithoutReleaseKeepsTheSongsAlbumNumberAndYear()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files, {QStringLiteral("kept.mp3")});
        TSong own;
        QVERIFY(ReadSong(files[0], own));
        own.Track = QStringLiteral("3");
        own.Year = QStringLiteral("1986");
        QVERIFY(WriteSong(files[0], own));
        songs = TSongs();
        FillView(view, songs, {});
        AddFileToList(*view.Model(), files[0], songs);
        view.SelectRows({0});
        TEditor editor;
        editor.ReadFiles(&view, songs);
        TTrackSearchDialog::SetShowHook([](TTrackSearchDialog& w) {
            w.Chosen = 2;
            return int(QDialog::Accepted);
        });
        editor.WebLookup->actions().at(0)->trigger();
        QCOMPARE(editor.Title->Text(), QStringLiteral("Cuckoo"));
        QCOMPARE(editor.Artist->Text(), QStringLiteral("Cover Band & Guest"));
        QCOMPARE(editor.Album->Text(), QStringLiteral("Old album"));
        QCOMPARE(editor.Number->Text(), QStringLiteral("3"));
        QCOMPARE(editor.Year->Text(), QStringLiteral("1986"));
        QVERIFY(editor.SaveFiles(&view, songs));
        QString output;
        QVERIFY2(RunTool(QStringLiteral("/usr/bin/python3"),
                         QStringList{QStringLiteral("-c"), QString::fromLatin1(kReadTags)} + files, &output),
                 qPrintable(output));
        const QJsonObject tags = QJsonDocument::fromJson(output.toUtf8()).array().at(0).toObject();
        QCOMPARE(tags[QStringLiteral("title")].toString(), QStringLiteral("Cuckoo"));
        QCOMPARE(tags[QStringLiteral("artist")].toString(), QStringLiteral("Cover Band & Guest"));
        QCOMPARE(tags[QStringLiteral("album")].toString(), QStringLiteral("Old album"));
        QCOMPARE(tags[QStringLiteral("tracknumber")].toString(), QStringLiteral("3"));
        QCOMPARE(tags[QStringLiteral("date")].toString(), QStringLiteral("1986"));
    }

    // With several songs a field no answer gave stays unticked.
    void severalSongsTickOnlyTheFieldsTheAnswersGave()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files, {QStringLiteral("a.mp3"), QStringLiteral("b.mp3")});
        TEditor editor;
        editor.ReadFiles(&view, songs);
        editor.WebLookup->actions().at(0)->trigger();
        QVERIFY(editor.Title->CheckBox()->isChecked());
        QVERIFY(editor.Album->CheckBox()->isChecked());
        QVERIFY(!editor.Genre->CheckBox()->isChecked());
    }

    void severalSongsTakeTheFirstRecordingWithoutAsking()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files, {QStringLiteral("a.mp3"), QStringLiteral("b.mp3")});
        bool asked = false;
        TTrackSearchDialog::SetShowHook([&asked](TTrackSearchDialog&) {
            asked = true;
            return int(QDialog::Rejected);
        });
        TSongs out;
        QCOMPARE(TTrackSearchDialog::AcoustIDSearch(&view, songs, out, nullptr), 1);
        QVERIFY(!asked);
        QCOMPARE(out.Count(), 2);
        QCOMPARE(FLookups, (QStringList{"rec-1", "rec-1"}));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(out[i].Title, QStringLiteral("Кукушка"));
            QCOMPARE(out[i].Track, QStringLiteral("5"));
            QCOMPARE(out[i].FileName, files[i]);
            // The fingerprint's recording, and the ids of the release the album came from.
            QCOMPARE(out[i].MusicBrainzRecordingId, QStringLiteral("rec-1"));
            QCOMPARE(out[i].MusicBrainzArtistId, QStringLiteral("art-kino"));
            QCOMPARE(out[i].MusicBrainzReleaseId, QStringLiteral("rel"));
            QCOMPARE(out[i].MusicBrainzTrackId, QStringLiteral("trk-rec-1"));
            // The editor's save takes them along with the fields it shows.
            const TSong saved = ApplyEditorValues(songs[i], TEditorValues(), out, i);
            QCOMPARE(saved.MusicBrainzRecordingId, QStringLiteral("rec-1"));
            QCOMPARE(saved.MusicBrainzReleaseId, QStringLiteral("rel"));
            QCOMPARE(saved.Title, songs[i].Title);
        }
    }

    void cancelledChoiceReturnsAtOnce()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files, {QStringLiteral("song.mp3")});
        TTrackSearchDialog::SetShowHook([](TTrackSearchDialog&) { return int(QDialog::Rejected); });
        TSongs out;
        QCOMPARE(TTrackSearchDialog::AcoustIDSearch(&view, songs, out, nullptr), 2);
        QVERIFY(FLookups.isEmpty());
        QCOMPARE(out.Count(), 1);
        QCOMPARE(out[0].Title, QStringLiteral("song.mp3"));
    }

    void withoutAKeyNothingIsFingerprinted()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files, {QStringLiteral("song.mp3")}, 1);
        SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("AcoustIDKey"), QString());
        TMessageCatcher catcher;
        TSongs out;
        const size_t before = FServer.Requests.size();
        QCOMPARE(TTrackSearchDialog::AcoustIDSearch(&view, songs, out, nullptr), 2);
        SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("AcoustIDKey"), QStringLiteral("key"));
        QCOMPARE(catcher.Boxes.size(), 1);
        QVERIFY(catcher.Boxes[0].Text.contains(QStringLiteral("AcoustIDKey")));
        QCOMPARE(FServer.Requests.size(), before);
    }

    void tooShortFileIsReportedAndKeepsItsFields()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files, {QStringLiteral("short.mp3"), QStringLiteral("long.mp3")}, 2);
        // The second song is long enough.
        QVERIFY(MakeMp3(files[1], QStringLiteral("long.mp3"), QStringLiteral("Old"), QStringLiteral("Old album"), 20));
        TMessageCatcher catcher;
        TSongs out;
        QCOMPARE(TTrackSearchDialog::AcoustIDSearch(&view, songs, out, nullptr), 1);
        QCOMPARE(out.Count(), 2);
        QCOMPARE(out[0].Title, QStringLiteral("short.mp3"));
        QCOMPARE(out[1].Title, QStringLiteral("Кукушка"));
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Text, QStringLiteral("short.mp3 - ошибка: запись слишком короткая для отпечатка"));
    }
};

QTEST_MAIN(TestWebSearchTrack)
#include "test_track_search_dialog.moc"
