// The cover search window and the editor's cover search menu over real MP3 and FLAC files and a local
// server answering as MusicBrainz and the Cover Art Archive: thumbnails, the choice, a thumbnail that
// cannot be loaded, services that find nothing marked in the menu, and the chosen JPEG in the files
// (read back by mutagen).
#include "metadata/CoverPicture.h"
#include "metadata/SongIO.h"
#include "online/Keyring.h"
#include "online/MockHttpServer.h"
#include "online/Web.h"
#include "platform/UndoJournal.h"
#include "shell/Settings.h"
#include "ui/editor/CoverPage.h"
#include "ui/window/SharedMenus.h"
#include "ui/editor/Editor.h"
#include "ui/window/InputBox.h"
#include "ui/online/CoverSearchDialog.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

using namespace ui_test;
using testing_support::TMockAnswer;
using testing_support::TMockHttpServer;
using testing_support::TMockRequest;

namespace {

QByteArray Jpeg(int width, int height, char shade)
{
    QByteArray rgb(qsizetype(width) * height * 3, shade);
    return EncodeJpeg(width, height, rgb, 90);
}

}   // namespace

class TestWebSearchCover : public QObject {
    Q_OBJECT
private:
    QTemporaryDir FHome;
    QTemporaryDir FMusic;
    QByteArray FThumb = Jpeg(150, 300, '\x40');
    QByteArray FFull1 = Jpeg(40, 30, '\x10');
    QByteArray FFull2 = Jpeg(50, 50, '\x70');
    bool FNoReleases = false;
    TMockHttpServer FServer{[this](const TMockRequest& r) { return Answer(r); }};

    TMockAnswer Answer(const TMockRequest& r)
    {
        const QString path = r.Path();
        if (path == QLatin1String("/ws/2/release/")) {
            if (FNoReleases)
                return TMockAnswer::Ok(
                    "<?xml version=\"1.0\"?><metadata xmlns=\"http://musicbrainz.org/ns/mmd-2.0#\"><release-list count=\"0\"/></metadata>",
                    "application/xml");
            return TMockAnswer::Ok(
                "<?xml version=\"1.0\"?><metadata xmlns=\"http://musicbrainz.org/ns/mmd-2.0#\"><release-list>"
                "<release id=\"r1\"><title>Альбом</title><artist-credit><name-credit><artist><name>Группа</name></artist></name-credit></artist-credit></release>"
                "<release id=\"r2\"><title>Альбом (2)</title></release>"
                "<release id=\"r3\"><title>Альбом (3)</title></release>"
                "</release-list></metadata>",
                "application/xml");
        }
        const QString base = FServer.BaseURL();
        // r1's thumbnail is missing: that entry is left out, the others keep their own pictures.
        if (path == QLatin1String("/release/r1"))
            return TMockAnswer::Ok(
                QStringLiteral(
                    "{\"images\": [{\"front\": true, \"image\": \"%1/full0.jpg\", \"thumbnails\": {\"250\": \"%1/missing.jpg\"}}]}")
                    .arg(base)
                    .toUtf8(),
                "application/json");
        if (path == QLatin1String("/release/r2"))
            return TMockAnswer::Ok(
                QStringLiteral(
                    "{\"images\": [{\"front\": true, \"image\": \"%1/full1.jpg\", \"thumbnails\": {\"250\": \"%1/thumb.jpg\"}}]}")
                    .arg(base)
                    .toUtf8(),
                "application/json");
        if (path == QLatin1String("/release/r3"))
            return TMockAnswer::Ok(
                QStringLiteral(
                    "{\"images\": [{\"front\": true, \"image\": \"%1/full2.jpg\", \"thumbnails\": {\"250\": \"%1/thumb.jpg\"}}]}")
                    .arg(base)
                    .toUtf8(),
                "application/json");
        if (path == QLatin1String("/onca/xml"))
            return TMockAnswer::Ok(
                "<?xml version=\"1.0\"?><ItemSearchResponse><Items><Request><IsValid>False</IsValid><Errors><Error>"
                "<Message>Your AccessKey Id is not registered.</Message></Error></Errors></Request></Items>"
                "</ItemSearchResponse>",
                "text/xml");
        if (path == QLatin1String("/thumb.jpg"))
            return TMockAnswer::Ok(FThumb, "image/jpeg");
        if (path == QLatin1String("/full1.jpg"))
            return TMockAnswer::Ok(FFull1, "image/jpeg");
        if (path == QLatin1String("/full2.jpg"))
            return TMockAnswer::Ok(FFull2, "image/jpeg");
        return TMockAnswer::Status_(404, "Not Found");
    }

    void Fill(TSongListView& view, TSongs& songs, QStringList& files, const QString& album = QStringLiteral("Альбом"))
    {
        files.clear();
        for (const char* name : {"a.mp3", "b.mp3"}) {
            const QString path = FMusic.filePath(QString::fromLatin1(name));
            QFile::remove(path);
            QVERIFY(MakeMp3(path, QString::fromLatin1(name), QStringLiteral("Группа"), album));
            files << path;
        }
        FillView(view, songs, {});
        for (const QString& f : files)
            AddFileToList(*view.Model(), f, songs);
        view.SelectRows({0, 1});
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
        for (const char* key : {"MusicBrainzURL", "CoverArtURL", "DiscogsURL", "AmazonURL"})
            SettingsIni().WriteString(QStringLiteral("Online"), QString::fromLatin1(key), FServer.BaseURL());
    }

    void cleanup()
    {
        SetInputHook(nullptr);
        TCoverSearchDialog::SetShowHook(nullptr);
        SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("AmazonAccessKey"), QString());
        SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("AmazonAssociateTag"), QString());
        ResetHostSchedulers();
        FNoReleases = false;
    }

    void thumbnailKeepsProportionsAndIsCentred()
    {
        QCOMPARE(ThumbnailRect(150, 300), QRect(18, 0, 38, 75));
        QCOMPARE(ThumbnailRect(300, 150), QRect(0, 18, 75, 38));
        QCOMPARE(ThumbnailRect(500, 500), QRect(0, 0, 75, 75));
        QVERIFY(ThumbnailRect(0, 10).isEmpty());
    }

    void chosenCoverIsWrittenIntoEveryFileAsItsJpeg()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files);
        TEditor editor;
        editor.ReadFiles(&view, songs);
        bool shown = false;
        TCoverSearchDialog::SetShowHook([&](TCoverSearchDialog& w) {
            shown = true;
            [&] {
                QCOMPARE(w.windowTitle(), QStringLiteral("Cover Art Archive (найдено 2)"));
                QCOMPARE(w.lvCovers->count(), 2);
                QCOMPARE(w.lvCovers->item(0)->text(), QStringLiteral("Альбом (2)"));
                QVERIFY(!w.bOK->isEnabled());
                // The entry after the one left out still brings its own picture.
                w.lvCovers->item(1)->setSelected(true);
                QVERIFY(w.bOK->isEnabled());
            }();
            return int(QDialog::Accepted);
        });
        editor.tbImageLookupClick(-1);
        QVERIFY(shown);
        QCOMPARE(editor.Cover().JpegBytes(), FFull2);
        QVERIFY(editor.CoverTicked());
        QVERIFY(editor.CoverPage->piCoverArt->isChecked());
        QVERIFY(!editor.CoverPage->piAmazon->isChecked());
        QVERIFY(editor.SaveFiles(&view, songs));

        QString output;
        QVERIFY2(RunTool(QStringLiteral("/usr/bin/python3"),
                         QStringList{
                             QStringLiteral("-c"),
                             QStringLiteral(
                                 "import sys, mutagen.id3\n"
                                 "for p in sys.argv[1:]: print(mutagen.id3.ID3(p).getall('APIC')[0].data.hex())\n")} +
                             files,
                         &output),
                 qPrintable(output));
        const QStringList lines = output.trimmed().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        for (const QString& line : lines)
            QCOMPARE(line, QString::fromLatin1(FFull2.toHex()));
    }

    void closedWindowKeepsTheCover()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files);
        TEditor editor;
        editor.ReadFiles(&view, songs);
        TCoverSearchDialog::SetShowHook([](TCoverSearchDialog&) { return int(QDialog::Rejected); });
        TCoverPicture picture;
        QCOMPARE(TCoverSearchDialog::Search(TCoverSearchDialog::csCoverArt, QStringLiteral("Группа"),
                                            QStringLiteral("Альбом"), picture, nullptr),
                 2);
        QVERIFY(picture.IsEmpty());
        editor.tbImageLookupClick(0);
        QVERIFY(!editor.CoverTicked());
        QVERIFY(!editor.Modified());
    }

    // Services that find nothing are marked with their reason and skipped; the last gives "Не найдено".
    void servicesThatFindNothingAreMarkedAndSkipped()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files);
        TEditor editor;
        editor.ReadFiles(&view, songs);
        FNoReleases = true;
        bool opened = false;
        TCoverSearchDialog::SetShowHook([&opened](TCoverSearchDialog&) {
            opened = true;
            return int(QDialog::Rejected);
        });
        // Asked for the Discogs key, the user declines.
        QStringList asked;
        SetInputHook([&asked](const QString& caption, const QString&, QString&) {
            asked << caption;
            return false;
        });
        TMessageCatcher catcher;
        editor.tbImageLookupClick(-1);
        QVERIFY(!opened);
        QCOMPARE(asked, QStringList{QStringLiteral("Discogs")});
        QCOMPARE(editor.CoverPage->piCoverArt->text(), QStringLiteral("Cover Art Archive (Не найдено)"));
        QVERIFY(!editor.CoverPage->piCoverArt->isEnabled());
        // The old signed interface: no keys here, said plainly.
        QVERIFY(editor.CoverPage->piAmazon->text().startsWith(QStringLiteral("Amazon (не заданы ключи Amazon")));
        QVERIFY(!editor.CoverPage->piAmazon->isEnabled());
        QVERIFY(editor.CoverPage->piDiscogs->text().startsWith(QStringLiteral("Discogs (")));
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Text, QStringLiteral("Не найдено"));
        QVERIFY(!editor.Modified());
        // A new selection offers every service again.
        editor.ReadFiles(&view, songs);
        QCOMPARE(editor.CoverPage->piCoverArt->text(), QStringLiteral("Cover Art Archive"));
        QVERIFY(editor.CoverPage->piAmazon->isEnabled());
    }

    // The old signed interface refuses: its own words stand in the menu, and the secret was asked once.
    void amazonRefusalIsShownInItsEntry()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files);
        TEditor editor;
        editor.ReadFiles(&view, songs);
        SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("AmazonAccessKey"),
                                  QStringLiteral("AKIDEXAMPLE"));
        SettingsIni().WriteString(QStringLiteral("Online"), QStringLiteral("AmazonAssociateTag"),
                                  QStringLiteral("tag-21"));
        int asked = 0;
        SetInputHook([&asked](const QString&, const QString&, QString& value) {
            ++asked;
            value = QStringLiteral("secret");
            return true;
        });
        TMessageCatcher catcher;
        editor.tbImageLookupClick(1);
        QCOMPARE(editor.CoverPage->piAmazon->text(), QStringLiteral("Amazon (Your AccessKey Id is not registered.)"));
        QVERIFY(!editor.CoverPage->piAmazon->isEnabled());
        QVERIFY(editor.CoverPage->piCoverArt->isEnabled());
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(FServer.Requests.back().Query(QStringLiteral("AWSAccessKeyId")), QStringLiteral("AKIDEXAMPLE"));
        editor.ReadFiles(&view, songs);
        editor.tbImageLookupClick(1);
        QCOMPARE(asked, 1);
    }

    void songWithoutAlbumCannotBeSearched()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files, QString());
        TEditor editor;
        editor.ReadFiles(&view, songs);
        TMessageCatcher catcher;
        const size_t before = FServer.Requests.size();
        editor.tbImageLookupClick(-1);
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Text, QStringLiteral("Поле исполнитель или альбом пустое. Поиск невозможен"));
        QCOMPARE(FServer.Requests.size(), before);
    }
};

QTEST_MAIN(TestWebSearchCover)
#include "test_cover_search_dialog.moc"
