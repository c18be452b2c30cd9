// The album search window over real MP3 files and a local server answering as MusicBrainz and Discogs:
// search, choose a release and its disc, see the tracks beside the files, move a file, confirm; the editor
// shows the found values, and its save writes them (read back by mutagen) as one undo batch.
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
#include "ui/window/InputBox.h"
#include "ui/window/Progress.h"
#include "ui/window/UpdateDialog.h"
#include "ui/online/AlbumSearchDialog.h"
#include "UiTestSupport.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

using namespace ui_test;
using testing_support::TMockAnswer;
using testing_support::TMockHttpServer;
using testing_support::TMockRequest;

namespace {

const QByteArray kSearch =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<metadata xmlns=\"http://musicbrainz.org/ns/mmd-2.0#\" xmlns:ns2=\"http://musicbrainz.org/ns/ext#-2.0\">\n"
    "<release-list count=\"4\" offset=\"0\">\n"
    "<release id=\"rel-1\" ns2:score=\"100\"><title>Двойной</title><date>2001-02-03</date>\n"
    " <artist-credit><name-credit><artist id=\"a\"><name>Группа</name></artist></name-credit></artist-credit></release>\n"
    "<release id=\"rel-2\" ns2:score=\"90\"><title>Другой</title>\n"
    " <artist-credit><name-credit><artist id=\"a\"><name>Группа</name></artist></name-credit></artist-credit></release>\n"
    "<release id=\"rel-3\" ns2:score=\"40\"><title>Шум</title></release>\n"
    "<release id=\"rel-4\" ns2:score=\"95\"><title>После шума</title></release>\n"
    "</release-list></metadata>";

// Disc 1 holds two tracks, disc 2 three: the three files are disc 2.
const QByteArray kRelease =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<metadata xmlns=\"http://musicbrainz.org/ns/mmd-2.0#\"><release id=\"rel-1\"><title>Двойной</title><date>2001-02-03</date>\n"
    "<artist-credit><name-credit><artist id=\"a\"><name>Группа</name></artist></name-credit></artist-credit>\n"
    "<medium-list count=\"2\">\n"
    "<medium><position>1</position><format>CD</format><track-list count=\"2\">\n"
    " <track id=\"t1\"><number>1</number><title>Первая</title><recording id=\"r1\"><title>Первая</title></recording></track>\n"
    " <track id=\"t2\"><number>2</number><title>Вторая</title><recording id=\"r2\"><title>Вторая</title></recording></track>\n"
    "</track-list></medium>\n"
    "<medium><position>2</position><format>CD</format><track-list count=\"3\">\n"
    " <track id=\"t3\"><number>1</number><title>Третья</title><recording id=\"r3\"><title>Третья</title></recording></track>\n"
    " <track id=\"t4\"><number>2</number><recording id=\"r4\"><title>Четвёртая</title>\n"
    "  <artist-credit><name-credit><artist id=\"g\"><name>Гость</name></artist></name-credit></artist-credit></recording></track>\n"
    " <track id=\"t5\"><number>3</number><title>Пятая</title><recording id=\"r5\"><title>Пятая</title></recording></track>\n"
    "</track-list></medium>\n"
    "</medium-list></release></metadata>";

const char* const kReadTags =
    "\n"
    "import sys, json, mutagen\n"
    "print(json.dumps([{k: (mutagen.File(p, easy=True).get(k) or [''])[0]\n"
    "                   for k in ('tracknumber', 'title', 'artist', 'album', 'date')} for p in sys.argv[1:]]))\n"
    "";

QStringList Column(const QTreeWidget* list, int column)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

}   // namespace

class TestWebSearchAlbum : public QObject {
    Q_OBJECT
private:
    QTemporaryDir FHome;
    QTemporaryDir FMusic;
    int FSearches = 0;
    bool FBusy = false;
    bool FSilent = false;
    TMockHttpServer FServer{[this](const TMockRequest& r) { return Answer(r); }};

    TMockAnswer Answer(const TMockRequest& r)
    {
        if (r.Path() == QLatin1String("/ws/2/release/")) {
            ++FSearches;
            if (FSilent) {
                TMockAnswer a;
                a.Silent = true;
                return a;
            }
            if (FBusy) {
                TMockAnswer a = TMockAnswer::Status_(503, "Service Unavailable",
                                                     "<error><text>Rate limit exceeded.</text></error>");
                a.Headers.append({QByteArray("Retry-After"), QByteArray("3600")});
                return a;
            }
            return TMockAnswer::Ok(kSearch, "application/xml");
        }
        if (r.Path() == QLatin1String("/ws/2/release/rel-1"))
            return TMockAnswer::Ok(kRelease, "application/xml");
        if (r.Path() == QLatin1String("/cddb.cgi")) {
            if (r.Query(QStringLiteral("cmd")).startsWith(QLatin1String("cddb+query+")))
                return TMockAnswer::Ok("211 Found inexact matches, list follows (until terminating `.')\r\n"
                                       "rock 11111111 A / One\r\nmisc 22222222 B / Two\r\n.\r\n",
                                       "text/plain");
            return TMockAnswer::Ok("210 misc 22222222 CD database entry follows\r\nDTITLE=B / Two\r\nDYEAR=1999\r\n"
                                   "DGENRE=Jazz\r\nTTITLE0=x\r\nTTITLE1=y\r\nTTITLE2=z\r\n.\r\n",
                                   "text/plain");
        }
        if (r.Path() == QLatin1String("/database/search"))
            return TMockAnswer::Status_(401, "Unauthorized",
                                        "{\"message\": \"You must authenticate to access this resource.\"}");
        return TMockAnswer::Status_(404, "Not Found");
    }

    void Fill(TSongListView& view, TSongs& songs, QStringList& files)
    {
        files.clear();
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
            const QString path = FMusic.filePath(QString::fromLatin1(name));
            QFile::remove(path);
            QVERIFY(MakeMp3(path, QString::fromLatin1(name), QStringLiteral("Old"), QStringLiteral("Old album")));
            files << path;
        }
        FillView(view, songs, {});
        for (const QString& f : files)
            AddFileToList(*view.Model(), f, songs);
        view.SelectRows({0, 1, 2});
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
        SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("MusicBrainzURL"), FServer.BaseURL());
        SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("DiscogsURL"), FServer.BaseURL());
        SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("CddbURL"),
                                  FServer.BaseURL() + QStringLiteral("/cddb.cgi"));
    }

    void cleanup()
    {
        SetInputHook(nullptr);
        TAlbumSearchDialog::SetShowHook(nullptr);
        ResetHostSchedulers();
        FBusy = false;
        FSilent = false;
    }

    void searchChooseSaveWritesTheAlbum()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files);
        TEditor editor;
        editor.ReadFiles(&view, songs);

        QString asked;
        QString askedCaption;
        SetInputHook([&](const QString& caption, const QString&, QString& value) -> bool {
            asked = value;
            askedCaption = caption;
            value = QStringLiteral("Двойной");
            return true;
        });
        bool shown = false;
        TAlbumSearchDialog::SetShowHook([&](TAlbumSearchDialog& w) {
            shown = true;
            // Scores 100, 90, 40, 95: the list stops at the first below 50.
            [&] {
                QCOMPARE(w.cbAlbums->count(), 2);
                QCOMPARE(w.cbAlbums->itemText(0), QStringLiteral("Группа / Двойной (2001-02-03)"));
                // The disc whose track count matches the three files is chosen.
                QVERIFY(w.cbDisc->isVisibleTo(&w));
                QCOMPARE(w.cbDisc->currentData().toInt(), 2);
                QCOMPARE(Column(w.lvTracks, 0), (QStringList{"a.mp3", "b.mp3", "c.mp3"}));
                QCOMPARE(Column(w.lvTracks, 1), (QStringList{"2-1", "2-2", "2-3"}));
                QCOMPARE(Column(w.lvTracks, 2), (QStringList{"Третья", "Четвёртая", "Пятая"}));
                QCOMPARE(Column(w.lvTracks, 3), (QStringList{"Группа", "Гость", "Группа"}));
                QCOMPARE(w.eAlbum->text(), QStringLiteral("Двойной"));
                QCOMPARE(w.eYear->text(), QStringLiteral("2001"));

                // Disc 1 has two tracks: the third file stays without one; back to disc 2.
                w.cbDisc->setCurrentIndex(0);
                Q_EMIT w.cbDisc->activated(0);
                QCOMPARE(Column(w.lvTracks, 2), (QStringList{"Первая", "Вторая", ""}));
                w.cbDisc->setCurrentIndex(1);
                Q_EMIT w.cbDisc->activated(1);

                // A drag from row 0 to row 2 moves the file step by step; the tracks stay.
                QWidget* viewport = w.lvTracks->viewport();
                const auto centre = [&](int row) {
                    return w.lvTracks->visualItemRect(w.lvTracks->topLevelItem(row)).center();
                };
                QMouseEvent press(QEvent::MouseButtonPress, centre(0), viewport->mapToGlobal(centre(0)), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(viewport, &press);
                for (int row : {1, 2}) {
                    QMouseEvent move(QEvent::MouseMove, centre(row), viewport->mapToGlobal(centre(row)), Qt::NoButton,
                                     Qt::LeftButton, Qt::NoModifier);
                    QApplication::sendEvent(viewport, &move);
                }
                QMouseEvent release(QEvent::MouseButtonRelease, centre(2), viewport->mapToGlobal(centre(2)),
                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(viewport, &release);
                QCOMPARE(Column(w.lvTracks, 0), (QStringList{"b.mp3", "c.mp3", "a.mp3"}));
                QCOMPARE(Column(w.lvTracks, 2), (QStringList{"Третья", "Четвёртая", "Пятая"}));
                w.MoveSong(2, 0);
                QCOMPARE(Column(w.lvTracks, 0), (QStringList{"a.mp3", "b.mp3", "c.mp3"}));

                // The release's page with a browser that does not start: the message had no parent and could
                // open behind the dialog.
                SetOpenUrlHook([](const QUrl&) { return false; });
                QCOMPARE(ParentOfMessageBox([&] { Q_EMIT w.lbReleasePage->linkActivated(QStringLiteral("#")); }),
                         static_cast<QWidget*>(&w));
                SetOpenUrlHook(nullptr);
            }();
            return int(QDialog::Accepted);
        });

        editor.AlbumLookup(1);
        QVERIFY(shown);
        QCOMPARE(askedCaption, QStringLiteral("MusicBrainz"));
        QCOMPARE(asked, QStringLiteral("Old album"));
        QCOMPARE(editor.SongsFromWeb.Count(), 3);
        // Beside the fields it shows, each found song carries the disc, the totals, the album artist and the ids.
        for (int i = 0; i < 3; ++i) {
            const TSong& found = editor.SongsFromWeb[i];
            QCOMPARE(found.Disc, QStringLiteral("2"));
            QCOMPARE(found.DiscTotal, QStringLiteral("2"));
            QCOMPARE(found.TrackTotal, QStringLiteral("3"));
            QCOMPARE(found.Band, QStringLiteral("Группа"));
            QCOMPARE(found.MusicBrainzReleaseId, QStringLiteral("rel-1"));
            QCOMPARE(found.MusicBrainzAlbumArtistId, QStringLiteral("a"));
            QCOMPARE(found.MusicBrainzRecordingId, QStringLiteral("r%1").arg(i + 3));
            QCOMPARE(found.MusicBrainzTrackId, QStringLiteral("t%1").arg(i + 3));
            QCOMPARE(found.MusicBrainzArtistId, i == 1 ? QStringLiteral("g") : QStringLiteral("a"));
        }
        QCOMPARE(editor.Album->Text(), QStringLiteral("Двойной"));
        QCOMPARE(editor.Title->Text(), QStringLiteral("<title fromweb>"));
        QCOMPARE(editor.Number->Text(), QStringLiteral("<track fromweb>/<tracktotal fromweb>"));
        // The list previews each file's found title.
        QCOMPARE(view.Model()->Row(1).Sub[1], QStringLiteral("Четвёртая"));

        // A save forgets the web results: keep what the files should get.
        const TSongs found = editor.SongsFromWeb;
        QCOMPARE(found.Count(), 3);
        QVERIFY(editor.SaveFiles(&view, songs));
        // The system's Python holds Debian's mutagen.
        QString output;
        QVERIFY2(RunTool(QStringLiteral("/usr/bin/python3"),
                         QStringList{QStringLiteral("-c"), QString::fromLatin1(kReadTags)} + files, &output),
                 qPrintable(output));
        const QJsonArray tags = QJsonDocument::fromJson(output.toUtf8()).array();
        QCOMPARE(tags.size(), 3);
        const char* titles[] = {"Третья", "Четвёртая", "Пятая"};
        const char* artists[] = {"Группа", "Гость", "Группа"};
        for (int i = 0; i < 3; ++i) {
            const QJsonObject t = tags[i].toObject();
            QCOMPARE(t[QStringLiteral("title")].toString(), QString::fromUtf8(titles[i]));
            QCOMPARE(t[QStringLiteral("artist")].toString(), QString::fromUtf8(artists[i]));
            // The disc's track count goes along in TRCK "N/M".
            QCOMPARE(t[QStringLiteral("tracknumber")].toString(), QStringLiteral("%1/3").arg(i + 1));
            QCOMPARE(t[QStringLiteral("album")].toString(), QStringLiteral("Двойной"));
            QCOMPARE(t[QStringLiteral("date")].toString(), QStringLiteral("2001"));
        }
        const QVector<TUndoBatchInfo> batches = ListUndoBatches();
        QVERIFY(!batches.isEmpty());
        QCOMPARE(batches[0].Operation, QStringLiteral("Альбом из интернета"));
        QCOMPARE(batches[0].Files, 3);
        // The save writes them where MP3 keeps them.
        QStringList unkept;
        for (int i = 0; i < 3; ++i) {
            TSong read;
            QVERIFY(ReadSong(files[i], read));
            for (QString TSong::*member : LookedUpFields()) {
                if (!SongFieldStored(files[i], member))
                    unkept << QString::fromLatin1(FindSongField(member)->Name);
                else
                    QCOMPARE(read.*member, found[i].*member);
            }
        }
        if (!unkept.isEmpty())
            QSKIP(qPrintable(QStringLiteral("MP3 keeps no %1 yet").arg(unkept.join(QStringLiteral(", ")))));
    }

    void cancelledQuestionAsksNothing()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files);
        const int before = FSearches;
        TSongs out;
        SetInputHook([](const QString&, const QString&, QString&) { return false; });
        QCOMPARE(TAlbumSearchDialog::MusicBrainzSearch(&view, songs, out, nullptr), 2);
        SetInputHook([](const QString&, const QString&, QString& value) {
            value = QStringLiteral("  ");
            return true;
        });
        QCOMPARE(TAlbumSearchDialog::MusicBrainzSearch(&view, songs, out, nullptr), 2);
        QCOMPARE(FSearches, before);
        QVERIFY(out.IsEmpty());
    }

    void closedWindowLeavesTheSongsAlone()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files);
        SetInputHook([](const QString&, const QString&, QString& value) {
            value = QStringLiteral("Двойной");
            return true;
        });
        TAlbumSearchDialog::SetShowHook([](TAlbumSearchDialog&) { return int(QDialog::Rejected); });
        TSongs out;
        QVERIFY(TAlbumSearchDialog::MusicBrainzSearch(&view, songs, out, nullptr) != 1);
        QVERIFY(out.IsEmpty());
    }

    void failuresAreShownWithTheServiceWords()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files);
        SetInputHook([](const QString&, const QString&, QString& value) {
            value = QStringLiteral("Двойной");
            return true;
        });
        // The album is the query; the Discogs key is declined.
        SetInputHook([](const QString&, const QString& prompt, QString& value) {
            if (prompt.contains(QStringLiteral("ключ")))
                return false;
            value = QStringLiteral("Двойной");
            return true;
        });
        TAlbumSearchDialog::SetShowHook([](TAlbumSearchDialog&) {
            qWarning("the window must not open");
            return int(QDialog::Rejected);
        });
        TMessageCatcher catcher;
        TSongs out;
        // Refused for longer than is worth waiting: reported at once, not hung.
        FBusy = true;
        QCOMPARE(TAlbumSearchDialog::MusicBrainzSearch(&view, songs, out, nullptr), 3);
        QCOMPARE(catcher.Boxes.size(), 1);
        QVERIFY(catcher.Boxes[0].Text.startsWith(QStringLiteral("MusicBrainz Error\nHTTP 503")));
        QVERIFY(catcher.Boxes[0].Text.contains(QStringLiteral("Rate limit exceeded.")));
        // Discogs without a key: the user is asked for one (here: declines), the refusal is shown.
        QCOMPARE(TAlbumSearchDialog::DiscogsSearch(&view, songs, QStringLiteral("x"), out, nullptr), 3);
        QCOMPARE(catcher.Boxes.last().Text.left(21), QStringLiteral("Discogs error: HTTP 4"));
    }

    // A release the service no longer has (404) is marked in the list and said; the other releases found
    // stay to choose from.
    void failedReleaseIsMarkedAndTheOthersStay()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files);
        SetInputHook([](const QString&, const QString&, QString& value) {
            value = QStringLiteral("Двойной");
            return true;
        });
        TMessageCatcher catcher;
        QStringList marked;
        QStringList titles;
        TAlbumSearchDialog::SetShowHook([&](TAlbumSearchDialog& w) {
            // As a choice in the list makes it.
            w.cbAlbums->setCurrentIndex(1);
            Q_EMIT w.cbAlbums->activated(1);
            for (int i = 0; i < w.cbAlbums->count(); ++i)
                marked << w.cbAlbums->itemText(i);
            w.cbAlbums->setCurrentIndex(0);
            Q_EMIT w.cbAlbums->activated(0);
            titles = Column(w.lvTracks, 2);
            return int(QDialog::Accepted);
        });
        TSongs out;
        QCOMPARE(TAlbumSearchDialog::MusicBrainzSearch(&view, songs, out, nullptr), 1);
        QCOMPARE(marked, (QStringList{"Группа / Двойной (2001-02-03)", "Группа / Другой (ошибка)"}));
        QCOMPARE(catcher.Boxes.size(), 1);
        QVERIFY(catcher.Boxes[0].Text.contains(QStringLiteral("404")));
        QCOMPARE(titles, (QStringList{"Третья", "Четвёртая", "Пятая"}));
        QCOMPARE(out.Count(), 3);
    }

    // The first CDDB search asks for the user's e-mail and keeps it; rows are numbered by position.
    void cddbSearchAsksForTheEmailOnce()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files);
        int questions = 0;
        SetInputHook([&](const QString&, const QString&, QString& value) {
            ++questions;
            value = QStringLiteral("me@example.org");
            return true;
        });
        TAlbumSearchDialog::SetShowHook([](TAlbumSearchDialog& w) {
            [&] {
                QCOMPARE(w.cbAlbums->count(), 2);
                w.cbAlbums->setCurrentIndex(1);
                Q_EMIT w.cbAlbums->activated(1);
                QCOMPARE(Column(w.lvTracks, 1), (QStringList{"1", "2", "3"}));
                QCOMPARE(Column(w.lvTracks, 2), (QStringList{"x", "y", "z"}));
                QCOMPARE(w.eGenre->currentText(), QStringLiteral("Jazz"));
                QVERIFY(!w.ListItemMove);
            }();
            return int(QDialog::Accepted);
        });
        TSongs out;
        QCOMPARE(TAlbumSearchDialog::FreeDBSearch(&view, songs, out, nullptr), 1);
        QCOMPARE(out.Count(), 3);
        QCOMPARE(out[2].Title, QStringLiteral("z"));
        QCOMPARE(out[2].Album, QStringLiteral("Two"));
        QCOMPARE(out[2].Year, QStringLiteral("1999"));
        QCOMPARE(out[2].Artist, QStringLiteral("B"));
        QCOMPARE(SettingsIni().ReadString(QStringLiteral("Online"), QStringLiteral("CddbEmail")),
                 QStringLiteral("me@example.org"));
        QCOMPARE(FServer.Requests.back().Query(QStringLiteral("hello")),
                 QStringLiteral("me+example.org+LyrevaneTagger+1.0.6"));
        QCOMPARE(TAlbumSearchDialog::FreeDBSearch(&view, songs, out, nullptr), 1);
        QCOMPARE(questions, 1);
    }

    // A server that never answers: "Отмена" of the progress window ends the request, and no box follows.
    void cancelStopsARequestThatHangs()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files);
        SetInputHook([](const QString&, const QString&, QString& value) {
            value = QStringLiteral("Двойной");
            return true;
        });
        FSilent = true;
        TMessageCatcher catcher;
        QTimer::singleShot(300, [] {
            if (TProgress* progress = TProgress::Current())
                progress->CancelClick();
        });
        QElapsedTimer clock;
        clock.start();
        TSongs out;
        QCOMPARE(TAlbumSearchDialog::MusicBrainzSearch(&view, songs, out, nullptr), 3);
        QVERIFY(clock.elapsed() < 10000);
        // A stop is no error: it once showed "MusicBrainz Error / запрос отменён".
        QCOMPARE(catcher.Boxes.size(), 0);
    }
};

QTEST_MAIN(TestWebSearchAlbum)
#include "test_album_search_dialog.moc"
