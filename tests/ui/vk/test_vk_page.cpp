// The VK page in the main window against a local server answering as VK: the first visit asks for a login
// without any request, the pasted address logs in (and only the login's own page counts), the list with its
// albums and the album filter, downloads of one and of several tracks, a token left in an old settings file,
// a refused token, closed audio methods told in plain words, and the editor's save to VK with a drop on an album.
#include "online/Keyring.h"
#include "online/Web.h"
#include "platform/FileUtils.h"
#include "platform/IniDocument.h"
#include "platform/UndoJournal.h"
#include "ui/editor/CheckEdit.h"
#include "ui/window/SharedMenus.h"
#include "ui/editor/Editor.h"
#include "ui/window/MainWindow.h"
#include "ui/vk/VKLogin.h"
#include "ui/vk/VKPage.h"
#include "ui/vk/VKSearchDialog.h"
#include "ui/window/UpdateDialog.h"
#include "vk/MockVKServer.h"
#include "vk/VKSettings.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QTreeWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

// QVERIFY in a helper that returns a value.
#define QVERIFY_RETURN(condition, value) \
    do { \
        if (!QTest::qVerify(static_cast<bool>(condition), #condition, "", __FILE__, __LINE__)) \
            return value; \
    } while (false)

using namespace ui_test;
using namespace vk_test;

namespace {

QStringList Captions(const TSongListView* view)
{
    QStringList captions;
    for (int i = 0; i < view->Model()->Count(); ++i)
        captions << view->Model()->Row(i).Caption;
    return captions;
}

QStringList Entries(const QListWidget* list)
{
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->item(i)->text();
    return entries;
}

QByteArray Bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int RowOf(const TSongListView* view, const QString& caption) { return int(Captions(view).indexOf(caption)); }

}   // namespace

class TestVKPage : public QObject {
    Q_OBJECT
private:
    QTemporaryDir FHome;
    QString FValidToken = QStringLiteral("page-token-1");
    bool FClosed = false;
    QList<QByteArray> FAlbums;   // album objects, in order
    TMockVKServer FServer{[this](const TVKRequest& r) { return Answer(r); }};

    TVKAnswer Answer(const TVKRequest& r)
    {
        if (r.VKMethod().isEmpty()) {
            if (r.Path() == QLatin1String("/upload.php"))
                return TVKAnswer::Json("{\"server\":12,\"audio\":\"AUD\",\"hash\":\"HSH\"}");
            if (r.Path() == QLatin1String("/gone.mp3"))
                return TVKAnswer{404, "Not Found", "text/html", "gone", -1};
            return TVKAnswer{200, "OK", "audio/mpeg", "MP3" + r.Path().toUtf8(), -1};
        }
        if (r.Query(QStringLiteral("access_token")) != FValidToken)
            return TVKAnswer::Error(5, "User authorization failed: invalid access_token (4).");
        if (FClosed)
            return TVKAnswer::Error(3, "Unknown method passed");
        const QString base = FServer.BaseURL();
        const QString m = r.VKMethod();
        if (m == QLatin1String("audio.get"))
            return TVKAnswer::Json("{\"response\":[" +
                                   TrackJson(1, QStringLiteral("Кино"), QStringLiteral("Звезда"), 245,
                                             base + QStringLiteral("/1.mp3"), 501) +
                                   ',' +
                                   TrackJson(2, QStringLiteral("Аквариум"), QStringLiteral("Город"), 200,
                                             base + QStringLiteral("/2.mp3")) +
                                   ',' +
                                   TrackJson(3, QStringLiteral("ДДТ"), QStringLiteral("Осень"), 300,
                                             base + QStringLiteral("/gone.mp3"), 502, 42) +
                                   "]}");
        if (m == QLatin1String("audio.getAlbums")) {
            QByteArray json = "{\"response\":[" + QByteArray::number(FAlbums.size());
            for (const QByteArray& a : FAlbums)
                json += ',' + a;
            return TVKAnswer::Json(json + "]}");
        }
        if (m == QLatin1String("audio.getLyrics"))
            return TVKAnswer::Json("{\"response\":{\"lyrics_id\":" + r.Query(QStringLiteral("lyrics_id")).toUtf8() +
                                   ",\"text\":\"Первая строка\\nВторая\"}}");
        if (m == QLatin1String("audio.edit"))
            return TVKAnswer::Json("{\"response\":0}");
        if (m == QLatin1String("audio.getUploadServer"))
            return TVKAnswer::Json("{\"response\":{\"upload_url\":\"" + base.toUtf8() + "/upload.php\"}}");
        if (m == QLatin1String("audio.save"))
            return TVKAnswer::Json("{\"response\":{\"aid\":9,\"owner_id\":1,\"artist\":\"A\",\"title\":\"T\"}}");
        if (m == QLatin1String("audio.search"))
            return TVKAnswer::Json("{\"response\":[500," +
                                   TrackJson(7, QStringLiteral("Найденный"), QStringLiteral("Первый"), 245,
                                             base + QStringLiteral("/7.mp3"), 0, 0, 70) +
                                   ',' +
                                   TrackJson(8, QStringLiteral("Найденный"), QStringLiteral("Второй"), 5,
                                             base + QStringLiteral("/8.mp3"), 0, 0, 80) +
                                   "]}");
        if (m == QLatin1String("audio.add"))
            return r.Query(QStringLiteral("audio_id")) == QLatin1String("8") ? TVKAnswer::Error(15, "Access denied")
                                                                             : TVKAnswer::Json("{\"response\":1}");
        if (m == QLatin1String("audio.moveToAlbum"))
            return TVKAnswer::Json("{\"response\":1}");
        if (m == QLatin1String("audio.addAlbum"))
            return TVKAnswer::Json("{\"response\":{\"album_id\":777}}");
        return TVKAnswer::Error(3, "Unknown method passed");
    }

    void Configure(TIniDocument& ini)
    {
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), FHome.path());
        ini.WriteString(QStringLiteral("VK"), QStringLiteral("APIURL"), FServer.BaseURL());
        ini.WriteString(QStringLiteral("VK"), QStringLiteral("OAuthURL"), FServer.BaseURL());
        ini.WriteString(QStringLiteral("VK"), QStringLiteral("AppID"), QStringLiteral("1234567"));
    }

    // The window with the VK page chosen.
    TVKPage* Open(TMainWindow& w)
    {
        TVKPage* page = InstallVKPage(w, *FIni);
        w.show();
        // The start folder is listed first; a batch that starts later closes the one before it.
        QVERIFY_RETURN(QTest::qWaitForWindowExposed(&w), page);
        QTest::qWait(20);
        w.SetCurrentSourceTag(3);
        return page;
    }
    TIniDocument* FIni = nullptr;

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", FHome.path().toUtf8());
        SetSharedMenus(new TSharedMenus(this));
        SetRequestIntervalOverride(0);
        TUndoSettings undo;
        undo.Folder = FHome.filePath(QStringLiteral("Undo"));
        SetUndoSettings(undo);
    }

    void init()
    {
        SetSecretStore(std::make_unique<TMemorySecretStore>());
        FServer.Requests.clear();
        FClosed = false;
        FValidToken = QStringLiteral("page-token-1");
        FAlbums = {AlbumJson(501, QStringLiteral("Рок")), AlbumJson(502, QStringLiteral("Осенний"))};
    }

    void loginThroughThePasteWindowListFilterDownload()
    {
        TMessageCatcher catcher;
        TIniDocument ini;
        Configure(ini);
        FIni = &ini;
        TMainWindow w(ini);
        TVKPage* page = Open(w);
        // No token: the login at once, without a request.
        QVERIFY(page->LoginShown());
        QVERIFY(FServer.Requests.empty());
        auto* login = dynamic_cast<TVKPasteLoginPanel*>(&page->LoginView());
        QVERIFY(login);
        QVERIFY(login->eURL->text().startsWith(FServer.BaseURL() + QStringLiteral("/authorize?client_id=1234567")));
        QUrl opened;
        SetOpenUrlHook([&opened](const QUrl& url) {
            opened = url;
            return true;
        });
        QTest::mouseClick(login->bOpen, Qt::LeftButton);
        QCOMPARE(opened, QUrl(login->eURL->text()));
        QVERIFY(login->lStatus->text().isEmpty());
        // No browser to open it: said so in the panel, with the address to copy selected in its field.
        SetOpenUrlHook([](const QUrl&) { return false; });
        const qsizetype boxes = catcher.Boxes.size();
        QTest::mouseClick(login->bOpen, Qt::LeftButton);
        SetOpenUrlHook(nullptr);
        QCOMPARE(catcher.Boxes.size(), boxes);
        QVERIFY(login->lStatus->text().contains(QStringLiteral("Не удалось открыть браузер")));
        QVERIFY(login->lStatus->text().contains(login->eURL->text()));
        QCOMPARE(login->eURL->selectedText(), login->eURL->text());

        // A page that only carries the parameters logs nobody in.
        login->eRedirect->setText(
            QStringLiteral("https://elsewhere.example/blank.html#access_token=%1&expires_in=0&user_id=9")
                .arg(FValidToken));
        QTest::mouseClick(login->bLogin, Qt::LeftButton);
        QVERIFY(page->LoginShown());
        QVERIFY(login->lStatus->text().contains(FServer.BaseURL() + QStringLiteral("/blank.html")));
        QVERIFY(ReadSecret(QString::fromLatin1(kVKTokenKey)).isEmpty());

        login->eRedirect->setText(
            FServer.BaseURL() +
            QStringLiteral("/blank.html#access_token=%1&expires_in=86400&user_id=9").arg(FValidToken));
        QTest::keyClick(login->eRedirect, Qt::Key_Return);
        QVERIFY(!page->LoginShown());
        QCOMPARE(ReadSecret(QString::fromLatin1(kVKTokenKey)), FValidToken);
        QVERIFY(!QString::fromUtf8(ini.Text()).contains(FValidToken));
        QVERIFY(login->eRedirect->text().isEmpty());

        // The list and its albums.
        QCOMPARE(Captions(page->lvVK),
                 (QStringList{QStringLiteral("Звезда"), QStringLiteral("Город"), QStringLiteral("Осень")}));
        QCOMPARE(page->lvVK->Model()->Row(0).Sub[1], QStringLiteral("Рок"));
        QCOMPARE(Entries(page->lbVK), (QStringList{QStringLiteral("<Все песни>"), QStringLiteral("<Без альбома>"),
                                                   QStringLiteral("Рок"), QStringLiteral("Осенний")}));
        QCOMPARE(page->SongsFromVK.Count(), 3);
        QCOMPARE(page->SongsFromVK[0].Performance.Duration, 245.0);
        QCOMPARE(w.InterfaceMode, imVK);

        // Filter by album.
        page->lbVK->setCurrentRow(3);
        QCOMPARE(Captions(page->lvVK), QStringList{QStringLiteral("Осень")});
        page->lbVK->setCurrentRow(1);
        QCOMPARE(Captions(page->lvVK), QStringList{QStringLiteral("Город")});
        page->lbVK->setCurrentRow(0);
        QCOMPARE(page->lvVK->Model()->Count(), 3);

        // One track: the save dialog proposes "Artist - Title.mp3".
        QTemporaryDir out;
        QString proposed;
        page->Dialogs.SaveMp3 = [&](const QString& name) {
            proposed = name;
            return out.filePath(QStringLiteral("one.mp3"));
        };
        page->lvVK->SelectRows({RowOf(page->lvVK, QStringLiteral("Звезда"))});
        QTest::mouseClick(page->tbVKDownload, Qt::LeftButton);
        QCOMPARE(proposed, QStringLiteral("Кино - Звезда.mp3"));
        QCOMPARE(Bytes(out.filePath(QStringLiteral("one.mp3"))), QByteArray("MP3/1.mp3"));
        QVERIFY(catcher.Boxes.isEmpty());

        // Several: one is gone from the server; the others arrive and the gone one leaves no file.
        page->Dialogs.ChooseFolder = [&](const QString& title) {
            return title == QStringLiteral("Выберите каталог") ? out.path() : QString();
        };
        page->lvVK->SelectRows({0, 1, 2});
        QTest::mouseClick(page->tbVKDownload, Qt::LeftButton);
        QCOMPARE(Bytes(out.filePath(QStringLiteral("Кино - Звезда.mp3"))), QByteArray("MP3/1.mp3"));
        QCOMPARE(Bytes(out.filePath(QStringLiteral("Аквариум - Город.mp3"))), QByteArray("MP3/2.mp3"));
        QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("ДДТ - Осень.mp3"))));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
        QCOMPARE(catcher.Boxes.size(), 1);
        QVERIFY(catcher.Boxes[0].Text.startsWith(QStringLiteral("Не удалось загрузить:\nОсень (HTTP 404")));
        for (const TCaughtBox& box : catcher.Boxes)
            QVERIFY(!box.Text.contains(FValidToken));
        w.close();
    }

    // The token of an older version sat in the settings file; VK has since refused it.
    void oldTokenMovesToTheKeyringAndARefusedOneAsksForLogin()
    {
        TMessageCatcher catcher;
        TIniDocument ini;
        Configure(ini);
        ini.WriteString(QStringLiteral("VK"), QStringLiteral("AccessToken"), QStringLiteral("stale-token"));
        FIni = &ini;
        TMainWindow w(ini);
        // Out of the settings as soon as the page exists, before anything is listed.
        InstallVKPage(w, ini);
        QVERIFY(!ini.ValueExists(QStringLiteral("VK"), QStringLiteral("AccessToken")));
        QVERIFY(FServer.Requests.empty());
        TVKPage* page = Open(w);
        QCOMPARE(ReadSecret(QString::fromLatin1(kVKTokenKey)), QStringLiteral("stale-token"));
        QCOMPARE(FServer.Of(QStringLiteral("audio.get")).size(), size_t(1));
        QVERIFY(page->LoginShown());
        QVERIFY(catcher.Boxes.isEmpty());
        w.close();
    }

    void closedAudioMethodsAreOnePlainMessage()
    {
        TMessageCatcher catcher;
        TIniDocument ini;
        Configure(ini);
        FIni = &ini;
        WriteVKToken(FValidToken);
        FClosed = true;
        TMainWindow w(ini);
        TVKPage* page = Open(w);
        QVERIFY(!page->LoginShown());
        QVERIFY(page->ClosedMessage().contains(QStringLiteral("закрыл доступ к аудиозаписям")));
        QVERIFY(catcher.Boxes.isEmpty());
        QCOMPARE(page->lvVK->Model()->Count(), 0);
        w.close();
    }

    // The editor shows the lyrics of the one song selected, asked for once; a song without lyrics asks nothing.
    void editorShowsTheLyricsOfTheSongSelected()
    {
        TIniDocument ini;
        Configure(ini);
        FIni = &ini;
        WriteVKToken(FValidToken);
        TMainWindow w(ini);
        TVKPage* page = Open(w);
        page->lvVK->SelectRows({RowOf(page->lvVK, QStringLiteral("Осень"))});
        w.SelectionChanged();
        QCOMPARE(w.Editor->Lyrics->Text(), QStringLiteral("Первая строка\r\nВторая"));
        page->lvVK->SelectRows({RowOf(page->lvVK, QStringLiteral("Город"))});
        w.SelectionChanged();
        QCOMPARE(w.Editor->Lyrics->Text(), QString());
        page->lvVK->SelectRows({RowOf(page->lvVK, QStringLiteral("Осень"))});
        w.SelectionChanged();
        QCOMPARE(w.Editor->Lyrics->Text(), QStringLiteral("Первая строка\r\nВторая"));
        QCOMPARE(FServer.Of(QStringLiteral("audio.getLyrics")).size(), 1);
        FIni = nullptr;
    }

    void editorSavesToVKAndADropMovesIntoAnAlbum()
    {
        TMessageCatcher catcher;
        TIniDocument ini;
        Configure(ini);
        FIni = &ini;
        WriteVKToken(FValidToken);
        TMainWindow w(ini);
        TVKPage* page = Open(w);
        QCOMPARE(page->lvVK->Model()->Count(), 3);
        const int row = RowOf(page->lvVK, QStringLiteral("Город"));
        page->lvVK->SelectRows({row});
        w.SelectionChanged();
        QVERIFY(w.Editor->ContentVisible());
        w.Editor->Title->SetText(QStringLiteral("Город золотой"));
        w.Editor->Album->SetText(QStringLiteral("Новый альбом"));
        QVERIFY(w.bSaveOrRename->isEnabled());
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        QVERIFY(catcher.Boxes.isEmpty());
        const auto edits = FServer.Of(QStringLiteral("audio.edit"));
        QCOMPARE(edits.size(), size_t(1));
        QCOMPARE(edits[0].Query(QStringLiteral("title")), QStringLiteral("Город золотой"));
        QCOMPARE(edits[0].Query(QStringLiteral("audio_id")), QStringLiteral("2"));
        QCOMPARE(FServer.Of(QStringLiteral("audio.addAlbum")).at(0).Query(QStringLiteral("title")),
                 QStringLiteral("Новый альбом"));
        QCOMPARE(FServer.Of(QStringLiteral("audio.moveToAlbum")).at(0).Query(QStringLiteral("album_id")),
                 QStringLiteral("777"));
        QTRY_COMPARE(Entries(page->lbVK).size(), 5);
        QTRY_COMPARE(page->lvVK->Model()->Row(row).Caption, QStringLiteral("Город золотой"));
        QCOMPARE(page->lvVK->Model()->Row(row).Sub[1], QStringLiteral("Новый альбом"));

        // Dropped on "<Без альбома>": out of its album, without a title edit.
        page->lvVK->SelectRows({RowOf(page->lvVK, QStringLiteral("Звезда"))});
        w.SelectionChanged();
        {
            const QSignalBlocker block(page->lbVK);
            page->lbVK->setCurrentRow(1);
        }
        page->lbVK->OnDropTracks();
        const auto moves = FServer.Of(QStringLiteral("audio.moveToAlbum"));
        QCOMPARE(moves.size(), size_t(2));
        QCOMPARE(moves[1].Query(QStringLiteral("audio_ids")), QStringLiteral("1"));
        QVERIFY(!moves[1].Has(QStringLiteral("album_id")));
        QCOMPARE(FServer.Of(QStringLiteral("audio.edit")).size(), size_t(1));
        QCOMPARE(page->lbVK->currentRow(), 0);
        QTRY_COMPARE(page->lvVK->Model()->Row(RowOf(page->lvVK, QStringLiteral("Звезда"))).Sub[1], QString());

        // Dropped on "<Все песни>": nothing.
        {
            const QSignalBlocker block(page->lbVK);
            page->lbVK->setCurrentRow(0);
        }
        page->lbVK->OnDropTracks();
        QCOMPARE(FServer.Of(QStringLiteral("audio.moveToAlbum")).size(), size_t(2));
        QVERIFY(catcher.Boxes.isEmpty());
        w.close();
    }

    // The token runs out in the middle of a save: the login comes up, and after it the save runs again.
    void saveInterruptedByARefusedTokenRunsAgainAfterLogin()
    {
        TMessageCatcher catcher;
        TIniDocument ini;
        Configure(ini);
        FIni = &ini;
        WriteVKToken(FValidToken);
        TMainWindow w(ini);
        TVKPage* page = Open(w);
        QCOMPARE(page->lvVK->Model()->Count(), 3);
        page->lvVK->SelectRows({0, 1});
        w.SelectionChanged();
        w.Editor->Artist->SetText(QStringLiteral("Сборник"));
        if (w.Editor->Artist->CheckBoxVisible() && !w.Editor->Artist->CheckBox()->isChecked())
            w.Editor->Artist->CheckBox()->click();
        FValidToken = QStringLiteral("page-token-2");
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        // One refused request; the rest of the batch waits without asking.
        QCOMPARE(FServer.Of(QStringLiteral("audio.edit")).size(), size_t(1));
        QTRY_VERIFY(page->LoginShown());
        QCOMPARE(page->VKPendingAction, 2);

        auto* login = dynamic_cast<TVKPasteLoginPanel*>(&page->LoginView());
        login->eRedirect->setText(FServer.BaseURL() +
                                  QStringLiteral("/blank.html#access_token=page-token-2&expires_in=0&user_id=9"));
        QTest::mouseClick(login->bLogin, Qt::LeftButton);
        QVERIFY(!page->LoginShown());
        QCOMPARE(page->VKPendingAction, 0);
        const auto edits = FServer.Of(QStringLiteral("audio.edit"));
        QCOMPARE(edits.size(), size_t(3));
        QCOMPARE(edits[1].Query(QStringLiteral("artist")), QStringLiteral("Сборник"));
        QCOMPARE(edits[2].Query(QStringLiteral("artist")), QStringLiteral("Сборник"));
        QCOMPARE(edits[2].Query(QStringLiteral("access_token")), QStringLiteral("page-token-2"));
        QCOMPARE(page->lvVK->Model()->Row(0).Sub[0], QStringLiteral("Сборник"));
        QCOMPARE(page->lvVK->Model()->Row(1).Sub[0], QStringLiteral("Сборник"));
        QCOMPARE(page->lvVK->Model()->Row(2).Sub[0], QStringLiteral("ДДТ"));
        for (const TCaughtBox& box : catcher.Boxes)
            QVERIFY(!box.Text.contains(QStringLiteral("page-token")));
        w.close();
    }

    void uploadSendsTheFileAndListsAgain()
    {
        TMessageCatcher catcher;
        TIniDocument ini;
        Configure(ini);
        FIni = &ini;
        WriteVKToken(FValidToken);
        TMainWindow w(ini);
        TVKPage* page = Open(w);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("моя песня.mp3"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(5000, 'm'));
        }
        // NOLINTNEXTLINE(performance-no-automatic-move): a name captured by reference is copied, never moved
        page->Dialogs.OpenAudio = [&file] { return file; };
        const size_t listings = FServer.Of(QStringLiteral("audio.get")).size();
        QTest::mouseClick(page->tbVKUpload, Qt::LeftButton);
        QVERIFY(catcher.Boxes.isEmpty());
        const auto posts = std::count_if(FServer.Requests.begin(), FServer.Requests.end(),
                                         [](const TVKRequest& r) { return r.Method == "POST"; });
        QCOMPARE(int(posts), 1);
        const TVKRequest save = FServer.Of(QStringLiteral("audio.save")).at(0);
        QCOMPARE(save.Query(QStringLiteral("server")), QStringLiteral("12"));
        QCOMPARE(save.Query(QStringLiteral("hash")), QStringLiteral("HSH"));
        QCOMPARE(FServer.Of(QStringLiteral("audio.get")).size(), listings + 1);
        w.close();
    }

    void searchWindowFindsAndAddsTheTickedTracks()
    {
        TMessageCatcher catcher;
        TIniDocument ini;
        Configure(ini);
        FIni = &ini;
        WriteVKToken(FValidToken);
        TMainWindow w(ini);
        TVKPage* page = Open(w);
        int runs = 0;
        page->Dialogs.RunSearch = [&](TVKSearchDialog& search) {
            ++runs;
            search.edSearch->setText(QStringLiteral("  "));
            search.SearchClick();
            QVERIFY(FServer.Of(QStringLiteral("audio.search")).empty());
            search.edSearch->setText(QStringLiteral("Найденный"));
            search.cbArtistOnly->setChecked(true);
            QTest::keyClick(search.edSearch, Qt::Key_Return);
            const TVKRequest r = FServer.Of(QStringLiteral("audio.search")).at(0);
            QCOMPARE(r.Query(QStringLiteral("q")), QStringLiteral("Найденный"));
            QCOMPARE(r.Query(QStringLiteral("performer_only")), QStringLiteral("1"));
            QCOMPARE(r.Query(QStringLiteral("sort")), QStringLiteral("2"));
            QCOMPARE(search.lvTracks->topLevelItemCount(), 2);
            QCOMPARE(search.lvTracks->topLevelItem(0)->text(2), QStringLiteral("04:05"));
            QCOMPARE(search.lvTracks->topLevelItem(1)->text(2), QStringLiteral("00:05"));
            // Nothing ticked: nothing said.
            search.AddClick();
            QVERIFY(catcher.Boxes.isEmpty());
            QVERIFY(!search.Added);
            for (int i = 0; i < 2; ++i)
                search.lvTracks->topLevelItem(i)->setCheckState(0, Qt::Checked);
            search.AddClick();
            QVERIFY(search.Added);
            QCOMPARE(search.lvTracks->topLevelItem(0)->checkState(0), Qt::Unchecked);
        };
        const size_t listingsBefore = FServer.Of(QStringLiteral("audio.get")).size();
        QTest::mouseClick(page->tbVKAddTracks, Qt::LeftButton);
        QCOMPARE(runs, 1);
        const auto adds = FServer.Of(QStringLiteral("audio.add"));
        QCOMPARE(adds.size(), size_t(2));
        QCOMPARE(adds[0].Query(QStringLiteral("owner_id")), QStringLiteral("70"));
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Text,
                 QStringLiteral("Не удалось добавить следующие аудиозаписи:\nВторой - Найденный (Access denied)\n"));
        // The page lists again afterwards.
        QCOMPARE(FServer.Of(QStringLiteral("audio.get")).size(), listingsBefore + 1);
        w.close();
    }
};

QTEST_MAIN(TestVKPage)
#include "test_vk_page.moc"
