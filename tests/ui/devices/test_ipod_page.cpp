// The iPod pages in the main window over iPods libgpod prepares in temporary folders: the songs by title and by
// artist, a drop that adds a file, the editor writing tags back into the database, pages following the iPods.
#include "devices/IPodDevice.h"
#include "metadata/SongIO.h"
#include "platform/IniDocument.h"
#include "ui/window/Application.h"
#include "ui/editor/CheckEdit.h"
#include "ui/editor/Editor.h"
#include "ui/devices/IPodPage.h"
#include "ui/browser/LocalFilesPage.h"
#include "ui/window/MainWindow.h"
#include "UiTestSupport.h"

#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>

#pragma push_macro("signals")
#undef signals
extern "C" {
#include <gpod/itdb.h>
}
#pragma pop_macro("signals")

using namespace ui_test;

namespace {

bool MakeIPod(const QString& folder, const char* name)
{
    QDir().mkpath(folder);
    GError* error = nullptr;
    const bool ok = itdb_init_ipod(QFile::encodeName(folder).constData(), "MA450", name, &error);
    if (error)
        g_error_free(error);
    return ok;
}

// Titles of the iPod's tracks as libgpod reads them.
QStringList DbTitles(const QString& folder)
{
    QStringList titles;
    Itdb_iTunesDB* db = itdb_parse(QFile::encodeName(folder).constData(), nullptr);
    if (!db)
        return {QStringLiteral("<unreadable>")};
    for (GList* l = itdb_playlist_mpl(db)->members; l; l = l->next)
        titles << QString::fromUtf8(static_cast<Itdb_Track*>(l->data)->title);
    itdb_free(db);
    return titles;
}

QStringList Captions(const TSongListView* view)
{
    QStringList captions;
    for (int i = 0; i < view->Model()->Count(); ++i)
        captions << view->Model()->Row(i).Caption;
    return captions;
}

// The drop's action as the page took it (IgnoreAction: refused). Shift makes the source propose "move".
Qt::DropAction Drop(QWidget* target, const QStringList& files, Qt::DropActions offered = Qt::CopyAction)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& f : files)
        urls << QUrl::fromLocalFile(f);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), offered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

}   // namespace

class TestIPodPage : public QObject {
    Q_OBJECT
private:
    QTemporaryDir FHome;
    QString FSongs;   // folder of MP3s to add

    QString Mp3(const QString& name, const QString& title, const QString& artist)
    {
        QString path = FSongs + QLatin1Char('/') + name;
        if (!QFileInfo::exists(path) && !MakeMp3(path, title, artist, QStringLiteral("Album")))
            return {};
        return path;
    }

    std::unique_ptr<TMainWindow> OpenWindow(TIniDocument& ini)
    {
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), FHome.path());
        auto w = std::make_unique<TMainWindow>(ini);
        w->show();
        // The first listing of the local files runs under its own progress window; it ends first.
        [&] { QTRY_VERIFY(!w->LocalFilesPage->Path().isEmpty() && w->isEnabled()); }();
        return w;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", FHome.path().toUtf8());
        InitSongFormats();
        FSongs = FHome.path() + QStringLiteral("/songs");
        QDir().mkpath(FSongs);
    }

    void pageListsSongsByTitleAndByArtist()
    {
        QTemporaryDir dir;
        const QString ipod = dir.filePath(QStringLiteral("ipod"));
        QVERIFY(MakeIPod(ipod, "Мой iPod"));
        {
            TiPod device;
            QVERIFY(device.Open(ipod));
            QVERIFY(device.AddFile(Mp3(QStringLiteral("a.mp3"), QStringLiteral("One"), QStringLiteral("Ann"))));
            QVERIFY(device.AddFile(Mp3(QStringLiteral("b.mp3"), QStringLiteral("Two"), QString())));
            QVERIFY(device.AddFile(Mp3(QStringLiteral("c.mp3"), QStringLiteral("Three"), QStringLiteral("Ann"))));
        }
        TIniDocument ini;
        auto w = OpenWindow(ini);
        TIPodPages* pages = TIPodPages::Install(*w, QString(), {ipod});
        QCOMPARE(pages->PageCount(), 1);
        TIPodPage* page = pages->Page(100);
        QVERIFY(page);
        QCOMPARE(w->SourcePages->tabText(w->SourcePages->indexOf(page)), QStringLiteral("Мой iPod"));
        QCOMPARE(page->tbEject->toolTip(), QStringLiteral("Извлечь Мой iPod"));

        w->SetCurrentSourceTag(100);
        QCOMPARE(w->InterfaceMode, imIPod);
        QCOMPARE(Captions(page->lvIPod), QStringList({"#0001", "#0002", "#0003"}));
        QCOMPARE(page->lvIPod->Model()->Row(2).Sub[1], QStringLiteral("Three"));
        QCOMPARE(page->lvIPod->Model()->Row(2).Sub[2], QStringLiteral("Ann"));

        page->tbArtists->trigger();
        QVERIFY(page->lbIPodArtist->isVisible());
        QCOMPARE(page->lbIPodArtist->count(), 2);
        QCOMPARE(page->lvIPod->Model()->Count(), 0);   // nothing selected yet
        page->lbIPodArtist->findItems(QStringLiteral("Ann"), Qt::MatchExactly).first()->setSelected(true);
        QCOMPARE(Captions(page->lvIPod), QStringList({"#0001", "#0003"}));
        page->lbIPodArtist->findItems(QStringLiteral("<неизвестный исполнитель>"), Qt::MatchExactly)
            .first()
            ->setSelected(true);
        QCOMPARE(Captions(page->lvIPod), QStringList({"#0002"}));
        page->tbSongs->trigger();
        QVERIFY(!page->lbIPodArtist->isVisible());
        QCOMPARE(page->lvIPod->Model()->Count(), 3);

        // "Обновить" reads the device again.
        page->tbReload->trigger();
        QCOMPARE(page->lvIPod->Model()->Count(), 3);
        QCOMPARE(page->Songs().Count(), 3);
    }

    void dropAddsAFileToTheIPodAndTheList()
    {
        QTemporaryDir dir;
        const QString ipod = dir.filePath(QStringLiteral("ipod"));
        QVERIFY(MakeIPod(ipod, "Drop"));
        TIniDocument ini;
        auto w = OpenWindow(ini);
        TIPodPages* pages = TIPodPages::Install(*w, QString(), {ipod});
        w->SetCurrentSourceTag(100);
        TIPodPage* page = pages->Page(100);
        QVERIFY(page);
        QCOMPARE(page->lvIPod->Model()->Count(), 0);

        TMessageCatcher boxes;
        const QString text = FSongs + QStringLiteral("/notes.aac");
        {
            QFile aac(text);
            QVERIFY(aac.open(QIODevice::WriteOnly));
            aac.write("not audio");
        }
        const QString dropped = Mp3(QStringLiteral("d.mp3"), QStringLiteral("Dropped"), QStringLiteral("Who"));
        // A source told "moved" may delete its files: a drop that offers only a move is refused.
        QCOMPARE(Drop(page, {dropped}, Qt::MoveAction), Qt::IgnoreAction);
        QCOMPARE(DbTitles(ipod), QStringList());
        QCOMPARE(Drop(page, {dropped, text}, Qt::CopyAction | Qt::MoveAction), Qt::CopyAction);
        QCOMPARE(DbTitles(ipod), QStringList{QStringLiteral("Dropped")});
        QCOMPARE(Captions(page->lvIPod), QStringList{QStringLiteral("#0001")});
        QCOMPARE(page->lvIPod->Model()->Row(0).Sub[1], QStringLiteral("Dropped"));
        QCOMPARE(boxes.Boxes.size(), 1);
        QCOMPARE(boxes.Boxes[0].Text, QStringLiteral("notes.aac не добавлен"));

        // "Добавить песни" the same way.
        page->ChooseFiles = [this] {
            return QStringList{Mp3(QStringLiteral("e.mp3"), QStringLiteral("Chosen"), QStringLiteral("Who"))};
        };
        page->tbAddSongs->trigger();
        QCOMPARE(DbTitles(ipod), QStringList({"Dropped", "Chosen"}));
        QCOMPARE(page->lvIPod->Model()->Count(), 2);
    }

    void editorWritesTagsIntoTheDatabase()
    {
        QTemporaryDir dir;
        const QString ipod = dir.filePath(QStringLiteral("ipod"));
        QVERIFY(MakeIPod(ipod, "Edit"));
        {
            TiPod device;
            QVERIFY(device.Open(ipod));
            QVERIFY(device.AddFile(Mp3(QStringLiteral("a.mp3"), QStringLiteral("One"), QStringLiteral("Ann"))));
            QVERIFY(device.AddFile(Mp3(QStringLiteral("c.mp3"), QStringLiteral("Three"), QStringLiteral("Ann"))));
        }
        TIniDocument ini;
        auto w = OpenWindow(ini);
        TIPodPages* pages = TIPodPages::Install(*w, QString(), {ipod});
        w->SetCurrentSourceTag(100);
        TIPodPage* page = pages->Page(100);
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        page->lvIPod->SelectRows({1});
        QVERIFY(w->Editor->ContentVisible());
        QCOMPARE(w->Editor->Title->Edit()->text(), QStringLiteral("Three"));
        w->Editor->Title->Edit()->setText(QStringLiteral("Третья"));
        QVERIFY(w->Editor->Title->Editing());
        QTest::mouseClick(w->bSaveOrRename, Qt::LeftButton);
        QCOMPARE(DbTitles(ipod), QStringList({"One", "Третья"}));
        QCOMPARE(page->Songs()[1].Title, QStringLiteral("Третья"));
    }

    // The editor names the cover's song by its list row; in the artist view that row is not the song's index.
    void editorCoverOfASongInTheArtistView()
    {
        QTemporaryDir dir;
        const QString ipod = dir.filePath(QStringLiteral("ipod"));
        QVERIFY(MakeIPod(ipod, "Covers"));
        {
            TiPod device;
            QVERIFY(device.Open(ipod));
            QVERIFY(device.AddFile(Mp3(QStringLiteral("bob.mp3"), QStringLiteral("Bare"), QStringLiteral("Bob"))));
            QVERIFY(device.AddFile(Mp3(QStringLiteral("a.mp3"), QStringLiteral("One"), QStringLiteral("Ann"))));
            TCoverPicture red;
            QByteArray rgb;
            for (int i = 0; i < 64 * 64; ++i)
                rgb.append(char(230)).append(char(20)).append(char(20));
            QVERIFY(red.SetPixels(64, 64, rgb));
            QVERIFY(device.SetArtwork(1, red));
        }
        TIniDocument ini;
        auto w = OpenWindow(ini);
        TIPodPages* pages = TIPodPages::Install(*w, QString(), {ipod});
        w->SetCurrentSourceTag(100);
        TIPodPage* page = pages->Page(100);
        page->tbArtists->trigger();
        page->lbIPodArtist->findItems(QStringLiteral("Ann"), Qt::MatchExactly).first()->setSelected(true);
        QCOMPARE(Captions(page->lvIPod), QStringList{QStringLiteral("#0002")});
        w->Editor->SetCurrentPage(2);
        page->lvIPod->SelectRows({0});
        QVERIFY(!w->Editor->Cover().IsEmpty());
        const QByteArray& px = w->Editor->Cover().Pixels();
        QVERIFY(uchar(px[0]) > 150 && uchar(px[1]) < 100);

        // "Удалить" and a save take the artwork off that song only.
        w->Editor->tbImageDelClick();
        QVERIFY(w->Editor->CoverTicked());
        QTest::mouseClick(w->bSaveOrRename, Qt::LeftButton);
        TiPod check;
        QVERIFY(check.Open(ipod));
        TCoverPicture none;
        QVERIFY(!check.ReadArtwork(1, none));
        QCOMPARE(check.SongAt(1).Title, QStringLiteral("One"));
    }

    // A copy a killed run of this program left, named by its journal, goes when the page opens the iPod.
    void pageOpeningRemovesACopyAKilledRunLeft()
    {
        QTemporaryDir dir;
        const QString ipod = dir.filePath(QStringLiteral("ipod"));
        QVERIFY(MakeIPod(ipod, "Left"));
        const QString orphan = ipod + QStringLiteral("/iPod_Control/Music/F00/lyrv0000abcd.mp3");
        const QString foreign = ipod + QStringLiteral("/iPod_Control/Music/F00/OTHR.mp3");
        const QString journal = ipod + QStringLiteral("/iPod_Control/iTunes/Lyrevane");
        QVERIFY(QDir().mkpath(journal));
        for (const QString& file : {orphan, foreign}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("half a song");
        }
        QFile entry(journal + QStringLiteral("/copy-abcd"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("iPod_Control/Music/F00/lyrv0000abcd.mp3");
        entry.close();

        TIPodPage page(ipod);
        QVERIFY(page.Device().IsOpen());
        QVERIFY(!QFileInfo::exists(orphan));
        QVERIFY(QFileInfo::exists(foreign));
        QVERIFY(!entry.exists());
    }

    void pagesFollowTheIPodsAndReadOnlyModelsSayWhy()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("one"));
        const QString second = dir.filePath(QStringLiteral("two"));
        QVERIFY(MakeIPod(first, "First"));
        QVERIFY(MakeIPod(second, "Second"));
        QFile sysinfo(second + QStringLiteral("/iPod_Control/Device/SysInfo"));
        QVERIFY(sysinfo.open(QIODevice::WriteOnly));
        sysinfo.write("ModelNumStr: xB867\n");   // a Shuffle of the third generation
        sysinfo.close();
        TIniDocument ini;
        auto w = OpenWindow(ini);
        TIPodPages* pages = TIPodPages::Install(*w, QString(), {first, second});
        QCOMPARE(pages->PageCount(), 2);
        QVERIFY(pages->Page(100) && pages->Page(101));
        QVERIFY(pages->Page(100)->tbAddSongs->isEnabled());
        TIPodPage* shuffle = pages->Page(101);
        QVERIFY(!shuffle->tbAddSongs->isEnabled());
        QVERIFY(shuffle->Notice->text().contains(QStringLiteral("shuffle")));

        // The first iPod goes away: the pages are made again for what is left, the one showing shows again.
        w->SetCurrentSourceTag(101);
        QDir(first).removeRecursively();
        pages->Rescan();
        QCOMPARE(pages->PageCount(), 1);
        QCOMPARE(w->SourcePages->tabText(w->SourcePages->indexOf(pages->Page(100))), QStringLiteral("Second"));
        QVERIFY(!pages->Page(101));
        QCOMPARE(w->CurrentSourceTag(), 1);
    }
};

int main(int argc, char* argv[])
{
    TLyrevaneApplication app(argc, argv);
    TestIPodPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_ipod_page.moc"
