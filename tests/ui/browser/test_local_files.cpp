// The local file browser over real folders: what a folder lists, navigation with the came-from folder
// selected, subfolders, cue sheets as folders, the arbitrary list and its duplicate guard over thousands of
// files, typed paths (relative, "~", and ones that do not exist), the progress of a whole tree, many files read
// at once giving what one at a time gives, and "Отмена" during a long listing.
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"
#include "platform/IniDocument.h"
#include "ui/window/Application.h"
#include "ui/editor/CheckEdit.h"
#include "ui/editor/CoverPage.h"
#include "ui/editor/Editor.h"
#include "ui/browser/FolderListing.h"
#include "ui/browser/LocalFilesPage.h"
#include "ui/window/MainWindow.h"
#include "ui/window/Messages.h"
#include "ui/browser/PathBar.h"
#include "ui/window/Progress.h"
#include "UiTestSupport.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QToolButton>

#include <unistd.h>

using namespace ui_test;

namespace {

QStringList Captions(const TSongListView* view)
{
    QStringList captions;
    for (int i = 0; i < view->Model()->Count(); ++i)
        captions << view->Model()->Row(i).Caption;
    return captions;
}

QList<int> Images(const TSongListView* view)
{
    QList<int> images;
    for (int i = 0; i < view->Model()->Count(); ++i)
        images << view->Model()->Row(i).Image;
    return images;
}

int RowOf(const TSongListView* view, const QString& caption) { return int(Captions(view).indexOf(caption)); }

}   // namespace

class TestLocalFiles : public QObject {
    Q_OBJECT
private:
    QTemporaryDir FHome;
    QString FMp3;   // one real MP3 the folders are made of

    QString MakeFolder(const QString& root, const QString& relative)
    {
        QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(path);
        return path;
    }
    void PutMp3(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(QFile::copy(FMp3, path));
    }
    void PutText(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A window started on Folder; returns when its first listing is done.
    std::unique_ptr<TMainWindow> OpenWindow(TIniDocument& ini, const QString& folder)
    {
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder);
        auto w = std::make_unique<TMainWindow>(ini);
        w->show();
        [&] { QTRY_VERIFY(!w->LocalFilesPage->Path().isEmpty() && w->isEnabled()); }();
        return w;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", FHome.path().toUtf8());
        InitSongFormats();
        FMp3 = FHome.path() + QStringLiteral("/source.mp3");
        QVERIFY(MakeMp3(FMp3, QStringLiteral("Song"), QStringLiteral("Artist"), QStringLiteral("Album")));
    }

    void folderListsSubfoldersCueSheetsThenAudio()
    {
        QTemporaryDir root;
        MakeFolder(root.path(), QStringLiteral("beta"));
        MakeFolder(root.path(), QStringLiteral("Alpha"));
        PutText(root.path() + QStringLiteral("/x.cue"),
                "FILE \"s1.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
        PutMp3(root.path() + QStringLiteral("/s1.mp3"));
        PutMp3(root.path() + QStringLiteral("/S0.mp3"));
        PutText(root.path() + QStringLiteral("/notes.txt"), "not audio");
        TIniDocument ini;
        auto w = OpenWindow(ini, root.path());
        TLocalFilesPage* frame = w->LocalFilesPage;
        QCOMPARE(Captions(frame->lvSongs),
                 QStringList({QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("x.cue"),
                              QStringLiteral("S0.mp3"), QStringLiteral("s1.mp3")}));
        QCOMPARE(Images(frame->lvSongs), QList<int>({0, 0, 0, 1, 1}));
        QCOMPARE(frame->SongsFromDir.Count(), 2);
        QCOMPARE(frame->SongsFromDir[0].Title, QStringLiteral("Song"));
        QCOMPARE(frame->lvSongs->Model()->Row(3).Sub[1], QStringLiteral("Song"));
        QCOMPARE(QDir::currentPath(), QDir(root.path()).canonicalPath());
    }

    void navigationSelectsTheFolderCameFrom()
    {
        QTemporaryDir root;
        MakeFolder(root.path(), QStringLiteral("a"));
        MakeFolder(root.path(), QStringLiteral("b"));
        MakeFolder(root.path(), QStringLiteral("c"));
        PutMp3(root.path() + QStringLiteral("/c/in-c.mp3"));
        TIniDocument ini;
        auto w = OpenWindow(ini, root.path());
        TLocalFilesPage* frame = w->LocalFilesPage;
        TSongListView* list = frame->lvSongs;

        // Enter on a folder opens it.
        list->setFocus();
        list->SelectRows({RowOf(list, QStringLiteral("c"))});
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(frame->Path(), root.path() + QStringLiteral("/c"));
        QCOMPARE(Captions(list), QStringList({QStringLiteral("in-c.mp3")}));

        // Backspace goes up and selects the folder it came from.
        QTest::keyClick(list, Qt::Key_Backspace);
        QCOMPARE(frame->Path(), root.path());
        QCOMPARE(list->FirstSelectedRow(), RowOf(list, QStringLiteral("c")));
        QVERIFY(!w->bSaveOrRename->isEnabled());

        // "Вверх" from a folder two levels down selects the first level.
        frame->SetPath(root.path() + QStringLiteral("/b"));
        QTest::mouseClick(frame->tbUp, Qt::LeftButton);
        QCOMPARE(frame->Path(), root.path());
        QCOMPARE(list->FirstSelectedRow(), RowOf(list, QStringLiteral("b")));
        // Double click on a song row does not navigate.
    }

    // After every listing the keyboard is in the list with a row current; a reload keeps the selection.
    void listingLeavesTheKeyboardInTheListAndReloadKeepsTheSelection()
    {
        QTemporaryDir root;
        MakeFolder(root.path(), QStringLiteral("sub"));
        PutMp3(root.path() + QStringLiteral("/sub/in-sub.mp3"));
        PutMp3(root.path() + QStringLiteral("/a.mp3"));
        PutMp3(root.path() + QStringLiteral("/b.mp3"));
        TIniDocument ini;
        auto w = OpenWindow(ini, root.path());
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        TLocalFilesPage* frame = w->LocalFilesPage;
        TSongListView* list = frame->lvSongs;
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
        QCOMPARE(list->FirstSelectedRow(), 0);

        QTest::keyClick(list, Qt::Key_Return);   // into "sub"
        QCOMPARE(frame->Path(), root.path() + QStringLiteral("/sub"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
        QCOMPARE(list->FirstSelectedRow(), 0);
        QTest::keyClick(list, Qt::Key_Backspace);

        list->SelectRows({RowOf(list, QStringLiteral("a.mp3")), RowOf(list, QStringLiteral("b.mp3"))});
        frame->PathBar->setFocus();
        QTest::keyClick(w.get(), Qt::Key_F5);
        QCOMPARE(SelectedRows(list->selectionModel()),
                 QVector<int>({RowOf(list, QStringLiteral("a.mp3")), RowOf(list, QStringLiteral("b.mp3"))}));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
    }

    // The columns used to leave about 250 px of the list empty while titles were cut.
    void columnsFillTheListUntilTheUserSizesOne()
    {
        TSongListView list;
        list.resize(1100, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const auto total = [&] {
            int sum = 0;
            for (int i = 0; i < list.Model()->columnCount(); ++i)
                sum += list.header()->sectionSize(i);
            return sum;
        };
        QCOMPARE(total(), list.viewport()->width());
        list.resize(1400, 300);
        QTRY_COMPARE(total(), list.viewport()->width());
        QVERIFY(list.header()->sectionSize(2) > 150);   // the title column grew with the list
        list.header()->resizeSection(2, 90);            // as a drag does
        list.resize(1200, 300);
        QTest::qWait(20);
        QCOMPARE(list.header()->sectionSize(2), 90);
    }

    // A header click sorts the songs (numbers in natural order, Cyrillic by the alphabet, not by code), a second
    // click reverses; folders stay on top and the selection stays on its song.
    void headerClickSortsTheSongs()
    {
        TSongListView list;
        const auto add = [&](const QString& caption, int data) {
            TSongListRow row;
            row.Caption = caption;
            row.Sub[1] = caption.section(QLatin1Char('.'), 0, 0);
            row.Data = data;
            list.Model()->AddRow(row);
        };
        add(QStringLiteral("folder"), 0);
        add(QStringLiteral("10.mp3"), 1);
        add(QStringLiteral("Яблоко.mp3"), 2);
        add(QStringLiteral("2.mp3"), 3);
        add(QStringLiteral("арбуз.mp3"), 4);
        add(QStringLiteral("Банан.mp3"), 5);
        list.show();
        list.SelectRows({2});   // "Яблоко"
        QTest::mouseClick(list.header()->viewport(), Qt::LeftButton, {},
                          QPoint(list.header()->sectionViewportPosition(2) + 5, list.header()->height() / 2));
        QCOMPARE(Captions(&list),
                 QStringList({QStringLiteral("folder"), QStringLiteral("2.mp3"), QStringLiteral("10.mp3"),
                              QStringLiteral("арбуз.mp3"), QStringLiteral("Банан.mp3"), QStringLiteral("Яблоко.mp3")}));
        QCOMPARE(list.SelectedSongs(), QVector<int>({1}));   // "Яблоко" is song 2, index 1
        QTest::mouseClick(list.header()->viewport(), Qt::LeftButton, {},
                          QPoint(list.header()->sectionViewportPosition(2) + 5, list.header()->height() / 2));
        QCOMPARE(Captions(&list).mid(0, 2), QStringList({QStringLiteral("folder"), QStringLiteral("Яблоко.mp3")}));
        QCOMPARE(Captions(&list).last(), QStringLiteral("2.mp3"));
    }

    // Titles the sort holds equal (the same letters in another case, the same title) keep the order they had,
    // either way round, and rows without a song stay first where they were (Russian collation puts Cyrillic
    // before Latin).
    void sortKeepsTheOrderOfEqualTitles()
    {
        TSongListView list;
        const QStringList titles = {QStringLiteral("b"),  QStringLiteral("Ёж"), QString(),
                                    QStringLiteral("ёж"), QStringLiteral("a"),  QStringLiteral("B"),
                                    QStringLiteral("ЁЖ"), QStringLiteral("a"),  QString(),
                                    QStringLiteral("ёж")};
        for (int i = 0; i < titles.size(); ++i) {
            TSongListRow row;
            row.Caption = QString::number(i);
            row.Sub[1] = titles[i];
            row.Data = i == 4 ? 0 : i + 1;   // one row without a song
            list.Model()->AddRow(row);
        }
        struct TCase {
            Qt::SortOrder Order;
            QStringList Captions;
        };
        const TCase cases[] = {
            {Qt::AscendingOrder, {"4", "2", "8", "1", "3", "6", "9", "7", "0", "5"}},
            {Qt::DescendingOrder, {"4", "0", "5", "7", "1", "3", "6", "9", "2", "8"}},
        };
        for (const TCase& c : cases) {
            list.Model()->sort(2, c.Order);
            QCOMPARE(Captions(&list), c.Captions);
            // Sorting again by the same column changes nothing.
            list.Model()->sort(2, c.Order);
            QCOMPARE(Captions(&list), c.Captions);
        }
    }

    // The header menu offers every field of the songs; a choice shows its column in both lists, survives a new
    // listing (a model reset shows every column again) and a restart (the settings file), and sorts.
    void fieldColumnsAreChosenRememberedAndSorted()
    {
        QTemporaryDir folder;
        PutMp3(folder.path() + QStringLiteral("/x.mp3"));
        TIniDocument ini;
        QStringList shownBefore;
        const int band = TSongListModel::FieldColumn(&TSong::Band);
        const int discTotal = TSongListModel::FieldColumn(&TSong::DiscTotal);
        QVERIFY(band >= TSongListModel::kColumns && discTotal > band);
        {
            auto w = OpenWindow(ini, folder.path());
            TSongListView* list = w->LocalFilesPage->lvSongs;
            QTRY_COMPARE(list->Model()->Count(), 1);
            shownBefore = list->ShownFields();
            QCOMPARE(shownBefore, QStringList({"track", "title", "artist", "album", "year", "genre"}));
            QVERIFY(list->isColumnHidden(band));

            std::unique_ptr<QMenu> menu(list->CreateHeaderMenu(nullptr));
            QStringList captions;
            QMenu* later = nullptr;
            for (QAction* action : menu->actions()) {
                if (action->menu()) {
                    later = action->menu();
                    for (QAction* inner : later->actions())
                        captions << inner->text();
                } else {
                    captions << action->text();
                }
            }
            QVERIFY(later);
            for (const TSongFieldInfo& f : SongFieldTable())
                QVERIFY2(captions.contains(QString::fromUtf8(f.Caption)), f.Name);
            const auto actionOf = [&](QMenu* in, const char* caption) -> QAction* {
                for (QAction* action : in->actions())
                    if (action->text() == QString::fromUtf8(caption))
                        return action;
                return nullptr;
            };
            QAction* albumArtist = actionOf(menu.get(), "Исполнитель альбома");
            QAction* total = actionOf(later, "Всего дисков");
            QAction* genre = actionOf(menu.get(), "Жанр");
            QVERIFY(albumArtist && total && genre && genre->isChecked() && !albumArtist->isChecked());
            albumArtist->trigger();
            total->trigger();
            genre->trigger();
            const QStringList chosen = {"track", "title", "artist", "album", "year", "albumartist", "disctotal"};
            QCOMPARE(list->ShownFields(), chosen);
            QCOMPARE(w->LocalFilesPage->lvArbitraryFiles->ShownFields(), chosen);
            QCOMPARE(ini.ReadString(QStringLiteral("MainForm"), QStringLiteral("Columns")), chosen.join(','));
            QVERIFY(!list->isColumnHidden(band));

            // A new listing keeps the choice.
            w->LocalFilesPage->Reload();
            QCOMPARE(list->Model()->Count(), 1);
            QVERIFY(!list->isColumnHidden(band));
            QVERIFY(list->isColumnHidden(TSongListModel::FieldColumn(&TSong::Genre)));
            QVERIFY(list->isColumnHidden(TSongListModel::FieldColumn(&TSong::BPM)));

            // The values come from the songs; a click on the header sorts by them.
            TSongs& songs = w->LocalFilesPage->SongsFromDir;
            QVector<TSong> items;
            for (const char* name : {"Цой", "Abba", "10cc", "2Pac"}) {
                TSong song = MemorySong(QStringLiteral("%1.mp3").arg(QString::fromUtf8(name)), 1, "128");
                song.Band = QString::fromUtf8(name);
                song.DiscTotal = QString::number(items.size() + 1);
                items << song;
            }
            FillView(*list, songs, items);
            QVERIFY(!list->isColumnHidden(band));
            QCOMPARE(list->Model()->data(list->Model()->index(1, band), Qt::DisplayRole).toString(),
                     QStringLiteral("Abba"));
            QCOMPARE(list->Model()->headerData(band, Qt::Horizontal, Qt::DisplayRole).toString(),
                     QStringLiteral("Исполнитель альбома"));
            QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                              QPoint(list->header()->sectionViewportPosition(band) + 5, list->header()->height() / 2));
            // Numbers in natural order, Cyrillic before Latin as Russian collation has it.
            QCOMPARE(Captions(list), QStringList({"2Pac.mp3", "10cc.mp3", "Цой.mp3", "Abba.mp3"}));
            w->close();
        }
        // A restart shows the same columns.
        auto w = OpenWindow(ini, folder.path());
        TSongListView* list = w->LocalFilesPage->lvSongs;
        QTRY_COMPARE(list->Model()->Count(), 1);
        QCOMPARE(list->ShownFields(),
                 QStringList({"track", "title", "artist", "album", "year", "albumartist", "disctotal"}));
        QVERIFY(!list->isColumnHidden(band) && !list->isColumnHidden(discTotal));
        QCOMPARE(w->LocalFilesPage->lvArbitraryFiles->ShownFields(), list->ShownFields());
    }

    void subfoldersListOnlyAudioDepthFirst()
    {
        QTemporaryDir root;
        PutMp3(root.path() + QStringLiteral("/top.mp3"));
        PutMp3(root.path() + QStringLiteral("/z/deep/d.mp3"));
        PutMp3(root.path() + QStringLiteral("/z/z.mp3"));
        PutMp3(root.path() + QStringLiteral("/a/a.mp3"));
        PutText(root.path() + QStringLiteral("/a/sheet.cue"), "FILE \"a.mp3\" MP3\n");
        // A link back up the tree must not make the listing endless.
        QVERIFY(QFile::link(root.path(), root.path() + QStringLiteral("/z/loop")));
        TIniDocument ini;
        auto w = OpenWindow(ini, root.path());
        TLocalFilesPage* frame = w->LocalFilesPage;
        QTest::mouseClick(frame->tbSubfolders, Qt::LeftButton);
        QVERIFY(frame->tbSubfolders->isChecked());
        QCOMPARE(Captions(frame->lvSongs), QStringList({QStringLiteral("a.mp3"), QStringLiteral("d.mp3"),
                                                        QStringLiteral("z.mp3"), QStringLiteral("top.mp3")}));
        QCOMPARE(frame->SongsFromDir.Count(), 4);
        QVERIFY(frame->SongsFromDir[1].FileName.endsWith(QStringLiteral("/z/deep/d.mp3")));
        // Songs of many folders: the folder column names where each lies; a plain folder hides it again.
        QVERIFY(!frame->lvSongs->isColumnHidden(TSongListModel::kFolderColumn));
        QStringList folders;
        for (int i = 0; i < frame->lvSongs->Model()->Count(); ++i)
            folders << frame->lvSongs->Model()->Row(i).Folder;
        QCOMPARE(folders, QStringList({QStringLiteral("a"), QStringLiteral("z/deep"), QStringLiteral("z"), QString()}));
        QTest::mouseClick(frame->tbSubfolders, Qt::LeftButton);
        QVERIFY(frame->lvSongs->isColumnHidden(TSongListModel::kFolderColumn));
    }

    // Links, sheets and hidden names in one folder. A tree walk follows a link to a folder once: a folder met
    // again under another name (a link to it, or the folder behind a link met before) is skipped, and files
    // found through a link are named through it.
    void linksSheetsAndHiddenNamesInAFolderAndATree()
    {
        QTemporaryDir root, outside;
        const QString r = root.path();
        PutMp3(r + QStringLiteral("/late/l.mp3"));
        PutMp3(r + QStringLiteral("/sheets.cue/s.mp3"));   // a folder, whatever its name
        PutMp3(r + QStringLiteral("/z.mp3"));
        PutMp3(r + QStringLiteral("/.hidden.mp3"));
        PutMp3(r + QStringLiteral("/.hiddendir/h.mp3"));
        PutMp3(outside.path() + QStringLiteral("/o.mp3"));
        PutText(r + QStringLiteral("/a.cue"), "FILE \"z.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
        PutText(r + QStringLiteral("/B.CUE"), "FILE \"z.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
        PutText(r + QStringLiteral("/notes.txt"), "not audio");
        const struct {
            const char* Name;
            QString Target;
        } links[] = {{"early", r + QStringLiteral("/late")},
                     {"loop", r},
                     {"outside", outside.path()},
                     {"sheet-link.cue", r + QStringLiteral("/a.cue")},
                     {"song-link.mp3", r + QStringLiteral("/z.mp3")},
                     {"dangling.mp3", r + QStringLiteral("/gone.mp3")},
                     {"dangling", r + QStringLiteral("/gone")}};
        for (const auto& link : links)
            QVERIFY(QFile::link(link.Target, r + QLatin1Char('/') + QLatin1String(link.Name)));
        const struct {
            bool Recursive;
            QStringList Rows;   // caption|folder|image
            QStringList Files;
        } cases[] = {
            {false,
             {"early||0", "late||0", "loop||0", "outside||0", "sheets.cue||0", "a.cue||0", "B.CUE||0",
              "sheet-link.cue||0", "song-link.mp3||1", "z.mp3||1"},
             {r + QStringLiteral("/song-link.mp3"), r + QStringLiteral("/z.mp3")}},
            {true,
             {"l.mp3|early|1", "o.mp3|outside|1", "s.mp3|sheets.cue|1", "song-link.mp3||1", "z.mp3||1"},
             {r + QStringLiteral("/early/l.mp3"), r + QStringLiteral("/outside/o.mp3"),
              r + QStringLiteral("/sheets.cue/s.mp3"), r + QStringLiteral("/song-link.mp3"),
              r + QStringLiteral("/z.mp3")}},
        };
        for (const auto& c : cases) {
            TSongListModel model;
            TSongs songs;
            TFolderListing listing(model, songs);
            listing.Recursive = c.Recursive;
            TNullProgress progress;
            QVERIFY(listing.List(r, progress));
            QStringList rows, files;
            for (int i = 0; i < model.Count(); ++i)
                rows << QStringLiteral("%1|%2|%3")
                            .arg(model.Row(i).Caption, model.Row(i).Folder)
                            .arg(model.Row(i).Image);
            for (const TSong& song : songs)
                files << song.FileName;
            QCOMPARE(rows, c.Rows);
            QCOMPARE(files, c.Files);
            QCOMPARE(listing.PachNoAccess, QString());
        }
    }

    // The bar of a tree's listing used to start again at every folder; it now counts the tree's files once.
    void treeListingShowsOneProgressOverTheWholeTree()
    {
        QTemporaryDir root;
        for (const char* name : {"/1.mp3", "/a/2.mp3", "/a/3.mp3", "/a/b/4.mp3", "/c/5.mp3"})
            PutMp3(root.path() + QLatin1String(name));
        struct TRecorder final : TProgressSink {
            QVector<int> Maxima, Positions;
            void SetMaximum(int maximum) override { Maxima << maximum; }
            void SetPosition(int position) override { Positions << position; }
            void SetItem(const QString&) override {}
            bool Stopped() const override { return false; }
        } progress;
        TSongListModel model;
        TSongs songs;
        TFolderListing listing(model, songs);
        listing.Recursive = true;
        QVERIFY(listing.List(root.path(), progress));
        QCOMPARE(songs.Count(), 5);
        QCOMPARE(progress.Maxima.last(), 5);
        QVERIFY(!progress.Maxima.contains(1) && !progress.Maxima.contains(2));
        QCOMPARE(progress.Positions, QVector<int>({1, 2, 3, 4, 5}));
    }

    // A tree of every kind a listing meets: formats made by ffmpeg, a cue sheet, files that cannot be read,
    // folders nested and side by side, more files than the readers hold at once.
    void MakeMixedTree(const QString& root)
    {
        const struct {
            const char* Name;
            const char* Codec;
        } encoded[] = {{"/a/one.flac", "flac"},
                       {"/a/b/two.ogg", "libvorbis"},
                       {"/c/three.m4a", "aac"},
                       {"/four.wav", "pcm_s16le"}};
        for (const auto& e : encoded) {
            const QString path = root + QLatin1String(e.Name);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QVERIFY(RunTool(QStringLiteral("ffmpeg"),
                            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                             QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=duration=0.5"),
                             QStringLiteral("-c:a"), QLatin1String(e.Codec), QStringLiteral("-metadata"),
                             QStringLiteral("title=") + QFileInfo(path).baseName(), QStringLiteral("-metadata"),
                             QStringLiteral("artist=Band"), path}));
        }
        for (int i = 0; i < 12; ++i) {
            PutMp3(root + QStringLiteral("/a/b/%1.mp3").arg(i));
            PutMp3(root + QStringLiteral("/m%1.mp3").arg(i));
        }
        PutMp3(root + QStringLiteral("/c/d/deep.mp3"));
        PutText(root + QStringLiteral("/broken.mp3"), QByteArray(5000, 'x'));
        PutText(root + QStringLiteral("/a/empty.flac"), QByteArray());
        PutText(root + QStringLiteral("/album.cue"), "FILE \"m0.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    }

    // A listing as text: every row and every song with all its fields and stream properties, in order.
    static QStringList ListingText(const TSongListModel& model, const TSongs& songs)
    {
        QStringList lines;
        for (int i = 0; i < model.Count(); ++i) {
            const TSongListRow& row = model.Row(i);
            QStringList cells{row.Caption, row.Folder, QString::number(row.Image), QString::number(row.Data)};
            for (const QString& sub : row.Sub)
                cells << sub;
            lines << QStringLiteral("row ") + cells.join(QLatin1Char('|'));
        }
        for (const TSong& song : songs) {
            const TSongPerformance& p = song.Performance;
            QStringList cells{song.FileName,
                              QString::number(p.FileSize),
                              QString::number(p.Duration),
                              QString::number(p.BitRateInt),
                              p.BitRate,
                              p.SampleRate,
                              p.Channel,
                              p.Encoder};
            for (const TSongFieldInfo& field : SongFieldTable())
                cells << song.*field.Member;
            lines << QStringLiteral("song ") + cells.join(QLatin1Char('|'));
        }
        return lines;
    }

    // Many files read at once give the rows and songs of reading them one after another, in the same order
    // (the readers asked to start at once: local files never make reading wait).
    void listingWithManyReadersMatchesOneReader()
    {
        QTemporaryDir root;
        MakeMixedTree(root.path());
        for (const bool recursive : {false, true}) {
            QStringList listings[2];
            for (const int readers : {1, 4}) {
                TSongListModel model;
                TSongs songs;
                TFolderListing listing(model, songs);
                listing.Recursive = recursive;
                listing.Readers = readers;
                listing.ReadersAtOnce = true;
                TNullProgress progress;
                QVERIFY(listing.List(root.path(), progress));
                QCOMPARE(model.Count(), recursive ? 31 : 17);
                listings[readers == 1 ? 0 : 1] = ListingText(model, songs);
            }
            QCOMPARE(listings[1], listings[0]);
        }
    }

    // A stop while many files are in flight keeps exactly the files listed before it, in order, and reads no
    // more.
    void stopWithManyReadersKeepsTheFilesListedSoFar()
    {
        QTemporaryDir root;
        MakeMixedTree(root.path());
        struct TStopAfter final : TProgressSink {
            int Limit = 0, Position = 0;
            void SetMaximum(int) override {}
            void SetPosition(int position) override { Position = position; }
            void SetItem(const QString&) override {}
            bool Stopped() const override { return Position >= Limit; }
        };
        QStringList whole;
        for (const int limit : {1000, 5}) {
            TSongListModel model;
            TSongs songs;
            TFolderListing listing(model, songs);
            listing.Recursive = true;
            listing.Readers = 4;
            listing.ReadersAtOnce = true;
            TStopAfter progress;
            progress.Limit = limit;
            QCOMPARE(listing.List(root.path(), progress), limit == 1000);
            const QStringList text = ListingText(model, songs);
            if (limit == 1000) {
                whole = text;
                continue;
            }
            QCOMPARE(model.Count(), 5);
            QCOMPARE(songs.Count(), 5);
            QCOMPARE(progress.Position, 5);
            QCOMPARE(text.mid(0, 5), whole.mid(0, 5));
            QCOMPARE(text.mid(5), whole.mid(31, 5));
        }
    }

    // A tree on a share takes long to search: its first files are read (and shown) as soon as their folder is
    // found, not once the whole tree is known.
    void treeFilesAreReadWhileTheTreeIsStillSearched()
    {
        QTemporaryDir root;
        for (const char* name : {"/a/1.mp3", "/b/2.mp3", "/c/3.mp3"})
            PutMp3(root.path() + QLatin1String(name));
        struct TRecorder final : TProgressSink {
            QStringList Events;
            void SetMaximum(int maximum) override { Events << QStringLiteral("max %1").arg(maximum); }
            void SetPosition(int position) override { Events << QStringLiteral("at %1").arg(position); }
            void SetItem(const QString& name) override
            {
                if (name.startsWith(QStringLiteral("найдено")))
                    Events << name;
            }
            bool Stopped() const override { return false; }
        } progress;
        TSongListModel model;
        TSongs songs;
        TFolderListing listing(model, songs);
        listing.Recursive = true;
        listing.Readers = 1;
        QVERIFY(listing.List(root.path(), progress));
        QCOMPARE(progress.Events, QStringList({"max 0", "найдено файлов: 1", "at 1", "найдено файлов: 2", "at 2",
                                               "найдено файлов: 3", "at 3", "max 3"}));
    }

    void cueSheetOpensAsAFolderOfTracks()
    {
        QTemporaryDir root;
        PutMp3(root.path() + QStringLiteral("/album.mp3"));
        PutText(root.path() + QStringLiteral("/album.cue"),
                "PERFORMER \"Band\"\nTITLE \"Record\"\nFILE \"album.mp3\" MP3\n"
                "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:00:40\n");
        TIniDocument ini;
        auto w = OpenWindow(ini, root.path());
        TLocalFilesPage* frame = w->LocalFilesPage;
        TSongListView* list = frame->lvSongs;

        // The renaming page chosen in the folder stays chosen for the sheet.
        w->OperationPages->setCurrentIndex(2);
        list->SelectRows({RowOf(list, QStringLiteral("album.cue"))});
        QTest::mouseDClick(
            list->viewport(), Qt::LeftButton, {},
            list->visualRect(list->Model()->index(RowOf(list, QStringLiteral("album.cue")), 0)).center());
        QCOMPARE(frame->Path(), root.path() + QStringLiteral("/album.cue"));
        QCOMPARE(frame->InterfaceMode(), imCUE);
        QCOMPARE(w->InterfaceMode, imCUE);
        QCOMPARE(Captions(list), QStringList({QStringLiteral("album.mp3"), QStringLiteral("album.mp3")}));
        QCOMPARE(Images(list), QList<int>({6, 6}));
        QCOMPARE(list->Model()->Row(1).Sub[1], QStringLiteral("Two"));
        QCOMPARE(w->OperationPages->currentIndex(), 2);
        // The analyser checks each track on its own part of the image.
        QVERIFY(w->OperationPages->isTabVisible(3));
        // The editor names the tracks by their titles: every track has the same audio file.
        w->OperationPages->setCurrentIndex(0);
        frame->Reload();
        QCOMPARE(Captions(list), QStringList({QStringLiteral("One"), QStringLiteral("Two")}));
        w->OperationPages->setCurrentIndex(2);
        w->OperationPages->setCurrentIndex(1);

        // The converter chosen in the folder is not offered for a sheet: the sheet's own choice comes back.
        QTest::keyClick(list, Qt::Key_Backspace);
        QCOMPARE(w->InterfaceMode, imFiles);
        QCOMPARE(list->FirstSelectedRow(), RowOf(list, QStringLiteral("album.cue")));
        w->OperationPages->setCurrentIndex(4);
        frame->SetPath(root.path() + QStringLiteral("/album.cue"));
        QCOMPARE(w->OperationPages->currentIndex(), 1);
    }

    void typedPathThatDoesNotExistIsRefused()
    {
        QTemporaryDir root;
        TIniDocument ini;
        auto w = OpenWindow(ini, root.path());
        TLocalFilesPage* frame = w->LocalFilesPage;
        TMessageCatcher catcher;
        frame->PathBar->BeginEdit();
        QVERIFY(frame->PathBar->Editing());
        frame->PathBar->Edit()->setText(root.path() + QStringLiteral("/nowhere"));
        QTest::keyClick(frame->PathBar->Edit(), Qt::Key_Return);
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Caption, QStringLiteral("Ошибка"));
        QCOMPARE(catcher.Boxes[0].Text, QStringLiteral("Не удается найти \"%1/nowhere\"").arg(root.path()));
        QCOMPARE(frame->Path(), root.path());
        QVERIFY(!frame->PathBar->Editing());
    }

    void typedPathIsResolvedFromTheFolderShown_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path");
        const QString home = QDir::homePath();
        QTest::newRow("child") << "sub"
                               << "/m/a"
                               << "/m/a/sub";
        QTest::newRow("blanks and trailing separator") << "  sub/  "
                                                       << "/m/a"
                                                       << "/m/a/sub";
        QTest::newRow("parent's child") << "../b"
                                        << "/m/a"
                                        << "/m/b";
        QTest::newRow("dots inside") << "./x/../y"
                                     << "/m"
                                     << "/m/y";
        QTest::newRow("absolute") << "/abs/p"
                                  << "/m"
                                  << "/abs/p";
        QTest::newRow("absolute with dots") << "/abs/p/../q"
                                            << "/m"
                                            << "/abs/q";
        QTest::newRow("home") << "~"
                              << "/m" << home;
        QTest::newRow("below home") << "~/Music/../Music"
                                    << "/m" << home + "/Music";
        QTest::newRow("a name starting with a tilde") << "~x"
                                                      << "/m"
                                                      << "/m/~x";
        QTest::newRow("nothing") << ""
                                 << "/m"
                                 << "";
    }

    void typedPathIsResolvedFromTheFolderShown()
    {
        QFETCH(QString, typed);
        QFETCH(QString, folder);
        QFETCH(QString, path);
        QCOMPARE(NormalizePath(ResolveTypedPath(typed, folder)), path);
    }

    // A relative path typed in the bar was taken from the process's current folder and kept relative, so
    // the songs' file names followed the current folder and a later save went to another file.
    void typedRelativePathWasTakenFromTheProcessFolder()
    {
        QTemporaryDir root;
        PutMp3(root.path() + QStringLiteral("/sub/x.mp3"));
        PutMp3(root.path() + QStringLiteral("/other/y.mp3"));
        MakeFolder(FHome.path(), QStringLiteral("at-home"));
        QTemporaryDir elsewhere;
        PutMp3(elsewhere.path() + QStringLiteral("/sub/decoy.mp3"));
        TIniDocument ini;
        auto w = OpenWindow(ini, root.path());
        TLocalFilesPage* frame = w->LocalFilesPage;
        auto type = [frame](const QString& text) {
            frame->PathBar->BeginEdit();
            frame->PathBar->Edit()->setText(text);
            QTest::keyClick(frame->PathBar->Edit(), Qt::Key_Return);
        };
        TMessageCatcher catcher;
        // The arbitrary list moves the current folder elsewhere; the folder shown is what counts.
        const auto restore = qScopeGuard([before = QDir::currentPath()] { QDir::setCurrent(before); });
        QDir::setCurrent(elsewhere.path());
        type(QStringLiteral("sub"));
        QCOMPARE(frame->Path(), root.path() + QStringLiteral("/sub"));
        QCOMPARE(Captions(frame->lvSongs), QStringList({QStringLiteral("x.mp3")}));
        QCOMPARE(frame->SongsFromDir[0].FileName, root.path() + QStringLiteral("/sub/x.mp3"));
        type(QStringLiteral("../other"));
        QCOMPARE(frame->Path(), root.path() + QStringLiteral("/other"));
        type(QStringLiteral("~/at-home"));
        QCOMPARE(frame->Path(), FHome.path() + QStringLiteral("/at-home"));
        type(QStringLiteral("~"));
        QCOMPARE(frame->Path(), FHome.path());
        QVERIFY(catcher.Boxes.isEmpty());

        // A path that is not there is named in full in the message.
        type(QStringLiteral("at-home/nowhere"));
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Text, QStringLiteral("Не удается найти \"%1/at-home/nowhere\"").arg(FHome.path()));
        QCOMPARE(frame->Path(), FHome.path());

        // The song typed its way to is the one saved, wherever the current folder has gone since.
        frame->SetPath(root.path());
        type(QStringLiteral("sub"));
        QDir::setCurrent(elsewhere.path());
        frame->lvSongs->SelectRows({0});
        w->Editor->Title->Edit()->setText(QStringLiteral("Saved here"));
        QTest::mouseClick(w->bSaveOrRename, Qt::LeftButton);
        QCOMPARE(catcher.Boxes.size(), 1);
        TSong song;
        QVERIFY(ReadSong(root.path() + QStringLiteral("/sub/x.mp3"), song));
        QCOMPARE(song.Title, QStringLiteral("Saved here"));
        QVERIFY(ReadSong(elsewhere.path() + QStringLiteral("/sub/decoy.mp3"), song));
        QCOMPARE(song.Title, QStringLiteral("Song"));
    }

    void storedPathThatIsGoneOpensTheMusicFolder()
    {
        const QString music = MakeFolder(FHome.path(), QStringLiteral("Music"));
        PutMp3(music + QStringLiteral("/tune.mp3"));
        TIniDocument ini;
        auto w = OpenWindow(ini, FHome.path() + QStringLiteral("/gone/away"));
        QCOMPARE(w->LocalFilesPage->Path(), music);
        QCOMPARE(Captions(w->LocalFilesPage->lvSongs), QStringList({QStringLiteral("tune.mp3")}));
        // Closing keeps the folder shown for the next run.
        w->close();
        QCOMPARE(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Path")), music);
    }

    void arbitraryListTakesEachFileOnce()
    {
        QTemporaryDir root;
        PutMp3(root.path() + QStringLiteral("/one.mp3"));
        PutMp3(root.path() + QStringLiteral("/more/two.mp3"));
        PutMp3(root.path() + QStringLiteral("/more/three.mp3"));
        PutText(root.path() + QStringLiteral("/cover.png"), "png");
        TIniDocument ini;
        auto w = OpenWindow(ini, root.path());
        TLocalFilesPage* frame = w->LocalFilesPage;
        QTest::mouseClick(frame->tbArbitrary, Qt::LeftButton);
        QCOMPARE(frame->SegmentIndex(), 1);
        QCOMPARE(frame->ListView(), frame->lvArbitraryFiles);

        // The same file through another spelling, an unsupported file and a folder of two files.
        frame->Drop({root.path() + QStringLiteral("/one.mp3"), root.path() + QStringLiteral("/more/../one.mp3"),
                     root.path() + QStringLiteral("/cover.png"), root.path() + QStringLiteral("/more"),
                     root.path() + QStringLiteral("/missing.mp3")});
        QCOMPARE(Captions(frame->lvArbitraryFiles),
                 QStringList({QStringLiteral("one.mp3"), QStringLiteral("three.mp3"), QStringLiteral("two.mp3")}));
        QVERIFY(!frame->AddArbitraryFile(root.path() + QStringLiteral("//one.mp3")));
        QCOMPARE(frame->SongsFromList.Count(), 3);

        // The list's songs go to the editor like a folder's.
        frame->lvArbitraryFiles->SelectRows({0, 2});
        QVERIFY(w->Editor->ContentVisible());
        QVERIFY(w->SongInfoText().contains(QStringLiteral("Битрейт: 128 Kbps")));

        QTest::mouseClick(frame->tbClear, Qt::LeftButton);
        QCOMPARE(frame->lvArbitraryFiles->Model()->Count(), 0);
        QVERIFY(frame->ArbitraryFiles.isEmpty());
        QVERIFY(!w->bSaveOrRename->isEnabled());
    }

    // The order, widths and sort of the columns were lost on restart: they are kept in the settings, and a
    // new listing comes sorted as chosen.
    void columnOrderWidthsAndSortSurviveARestart()
    {
        QTemporaryDir folder;
        for (const char* name : {"b.mp3", "c.mp3", "a.mp3"})
            PutMp3(folder.path() + QLatin1Char('/') + QString::fromUtf8(name));
        TIniDocument ini;
        const auto clickHeader = [](TSongListView* list, int column) {
            QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                              QPoint(list->header()->sectionViewportPosition(column) + 5,
                                     list->header()->height() / 2));
        };
        {
            auto w = OpenWindow(ini, folder.path());
            TSongListView* list = w->LocalFilesPage->lvSongs;
            QTRY_COMPARE(list->Model()->Count(), 3);
            clickHeader(list, 0);
            clickHeader(list, 0);
            QCOMPARE(Captions(list), QStringList({"c.mp3", "b.mp3", "a.mp3"}));
            list->header()->moveSection(list->header()->visualIndex(5), 1);   // as a drag does: year second
            list->header()->resizeSection(2, 180);
            QCOMPARE(ini.ReadString(QStringLiteral("MainForm"), QStringLiteral("Sort")), QStringLiteral("-name"));
            QVERIFY(ini.ReadString(QStringLiteral("MainForm"), QStringLiteral("ColumnOrder"))
                        .startsWith(QStringLiteral("name,year,track,title")));
            QVERIFY(ini.ReadString(QStringLiteral("MainForm"), QStringLiteral("ColumnWidths"))
                        .contains(QStringLiteral("title:180")));
            // The other list follows.
            QCOMPARE(w->LocalFilesPage->lvArbitraryFiles->header()->visualIndex(5), 1);
            // Another folder comes sorted the same way.
            w->LocalFilesPage->Reload();
            QCOMPARE(Captions(list), QStringList({"c.mp3", "b.mp3", "a.mp3"}));
            w->close();
        }
        auto w = OpenWindow(ini, folder.path());
        TSongListView* list = w->LocalFilesPage->lvSongs;
        QTRY_COMPARE(list->Model()->Count(), 3);
        QCOMPARE(Captions(list), QStringList({"c.mp3", "b.mp3", "a.mp3"}));
        QCOMPARE(list->header()->visualIndex(5), 1);
        QCOMPARE(list->header()->sectionSize(2), 180);
        QVERIFY(list->header()->isSortIndicatorShown());
        QCOMPARE(list->header()->sortIndicatorOrder(), Qt::DescendingOrder);
        // A click on the sorted column turns it round, as before the restart.
        clickHeader(list, 0);
        QCOMPARE(Captions(list), QStringList({"a.mp3", "b.mp3", "c.mp3"}));
    }

    // The "Номер" title was cut under the sort arrow, and "3/12" or a year could be cut: at the default size the
    // number and year columns fit their titles with the arrow and their values.
    void numberAndYearColumnsFitTitlesAndValues()
    {
        TIniDocument ini;
        QTemporaryDir folder;
        auto w = OpenWindow(ini, folder.path());
        QTest::qWait(20);
        TSongListView* list = w->LocalFilesPage->lvSongs;
        QHeaderView* header = list->header();
        // The room the style leaves for the title beside the sort arrow.
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        const int beside = header->height() / 2 + 4 * margin;
        for (const int column : {1, 5, TSongListModel::FieldColumn(&TSong::DiscTotal)}) {
            const QString title = list->Model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            list->ShowColumn(column, true);
            QVERIFY2(header->sectionSize(column) >= header->fontMetrics().horizontalAdvance(title) + beside,
                     qPrintable(title));
            const QString value = column == 5 ? QStringLiteral("1999") : QStringLiteral("13/14");
            QVERIFY2(header->sectionSize(column) >= list->fontMetrics().horizontalAdvance(value) + 8,
                     qPrintable(title));
        }
    }

    // "Добавить папку" and "Добавить файлы" opened in the music folder whatever was selected: they start in the
    // selected song's folder, else in the folder last added from.
    void addDialogsStartInTheSelectedSongsFolder()
    {
        QTemporaryDir root;
        const QString album = root.path() + QStringLiteral("/album");
        QString other = root.path() + QStringLiteral("/other");
        PutMp3(album + QStringLiteral("/one.mp3"));
        PutMp3(other + QStringLiteral("/two.mp3"));
        TIniDocument ini;
        auto w = OpenWindow(ini, root.path());
        TLocalFilesPage* frame = w->LocalFilesPage;
        QTest::mouseClick(frame->tbArbitrary, Qt::LeftButton);
        QStringList starts;
        frame->ChooseFolderDialog = [&](const QString&, const QString& start) {
            starts << start;
            return other;
        };
        frame->OpenSongsDialog = [&](const QString& start) {
            starts << start;
            return QStringList();
        };
        frame->AddArbitraryFile(album + QStringLiteral("/one.mp3"));
        frame->lvArbitraryFiles->SelectRows({0});
        QTest::mouseClick(frame->tbAddFolder, Qt::LeftButton);
        QCOMPARE(starts, QStringList({album}));
        QCOMPARE(Captions(frame->lvArbitraryFiles), QStringList({"one.mp3", "two.mp3"}));
        QTest::mouseClick(frame->tbAddFiles, Qt::LeftButton);
        QCOMPARE(starts.last(), album);
        // Nothing selected: the folder last added from.
        frame->lvArbitraryFiles->clearSelection();
        QTest::mouseClick(frame->tbAddFolder, Qt::LeftButton);
        QCOMPARE(starts.last(), other);
    }

    // Every file added to the arbitrary list was compared with every file already there (resolving both
    // paths each time): 3,000 files took half a minute. The batch must still take each file once.
    void addingThousandsOfArbitraryFilesWasQuadratic()
    {
        QTemporaryDir root;
        const QString many = root.path() + QStringLiteral("/many");
        const QString first = many + QStringLiteral("/song0000.mp3");
        PutMp3(first);
        QStringList names = {QStringLiteral("song0000.mp3")};
        // Hard links: thousands of real files for the price of one.
        for (int i = 1; i < 3000; ++i) {
            names << QStringLiteral("song%1.mp3").arg(i, 4, 10, QLatin1Char('0'));
            QVERIFY(::link(QFile::encodeName(first).constData(),
                           QFile::encodeName(many + QLatin1Char('/') + names.last()).constData()) == 0);
        }
        // A link to a listed file is that file.
        QVERIFY(QFile::link(many + QStringLiteral("/song0001.mp3"), root.path() + QStringLiteral("/alias.mp3")));
        TIniDocument ini;
        auto w = OpenWindow(ini, root.path());
        TLocalFilesPage* frame = w->LocalFilesPage;
        frame->SetSegmentIndex(1);
        TSongListModel* model = frame->lvArbitraryFiles->Model();
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy told(frame, &TLocalFilesPage::OnFilesClick);

        frame->Drop({many, many + QStringLiteral("/song0005.mp3"),
                     root.path() + QStringLiteral("/many/../many/song2999.mp3"),
                     root.path() + QStringLiteral("/alias.mp3"), many});
        QCOMPARE(Captions(frame->lvArbitraryFiles), names);
        QCOMPARE(frame->SongsFromList.Count(), 3000);
        QCOMPARE(frame->ArbitraryFiles.size(), 3000);
        QCOMPARE(QSet<QString>(frame->ArbitraryFiles.begin(), frame->ArbitraryFiles.end()).size(), 3000);
        for (int i : {0, 1234, 2999}) {
            QCOMPARE(frame->ArbitraryFiles[i], many + QLatin1Char('/') + names[i]);
            QCOMPARE(frame->SongsFromList[model->Row(i).Data - 1].FileName, frame->ArbitraryFiles[i]);
        }
        int rows = 0;
        for (const QList<QVariant>& signal : inserted)
            rows += signal.at(2).toInt() - signal.at(1).toInt() + 1;
        QCOMPARE(rows, 3000);
        QCOMPARE(resets.size(), 0);
        // The window hears of the batch once, not of every file.
        QCOMPARE(told.size(), 1);

        // Once cleared, the same files are new again.
        frame->ClearArbitraryFiles();
        QVERIFY(frame->AddArbitraryFile(root.path() + QStringLiteral("/alias.mp3")));
        QVERIFY(!frame->AddArbitraryFile(many + QStringLiteral("/song0001.mp3")));
        QCOMPARE(model->Count(), 1);
    }

    // Every drop target took the action the source proposed: a file manager told "Move" deletes the files it
    // dropped here. Files and pictures dropped from other programs are copied, or linked, never moved.
    void dropsFromOtherProgramsAreCopiesNeverMoves()
    {
        QTemporaryDir root;
        const QString song = root.path() + QStringLiteral("/x.mp3");
        PutMp3(song);
        const QString picture = root.path() + QStringLiteral("/cover.jpg");
        PutText(picture, "\xFF\xD8\xFF\xE0");
        TIniDocument ini;
        auto w = OpenWindow(ini, root.path());
        TCoverPanel* cover = w->findChild<TCoverPanel*>();
        QVERIFY(cover);
        QStringList boxes;
        SetMessageBoxHook([&boxes](QMessageBox::Icon, const QString&, const QString& text) { boxes << text; });
        const auto unhook = qScopeGuard([] { SetMessageBoxHook(nullptr); });
        const struct {
            QWidget* Target;
            QString File;
        } targets[] = {{w->LocalFilesPage, song}, {cover, picture}};
        const struct {
            Qt::DropActions Offered;
            Qt::DropAction Taken;   // IgnoreAction: refused
        } cases[] = {{Qt::CopyAction | Qt::MoveAction, Qt::CopyAction},
                     {Qt::LinkAction | Qt::MoveAction, Qt::LinkAction},
                     {Qt::MoveAction, Qt::IgnoreAction}};
        for (const auto& t : targets) {
            for (const auto& c : cases) {
                QMimeData data;
                data.setUrls({QUrl::fromLocalFile(t.File)});
                // Shift asks the source's way of saying "move".
                QDragEnterEvent enter(QPoint(2, 2), c.Offered, &data, Qt::LeftButton, Qt::ShiftModifier);
                QCOMPARE(enter.proposedAction(), Qt::MoveAction);
                QCoreApplication::sendEvent(t.Target, &enter);
                QDropEvent drop(QPointF(2, 2), c.Offered, &data, Qt::LeftButton, Qt::ShiftModifier);
                QCoreApplication::sendEvent(t.Target, &drop);
                for (QDropEvent* e : {static_cast<QDropEvent*>(&enter), &drop}) {
                    QCOMPARE(e->isAccepted(), c.Taken != Qt::IgnoreAction);
                    if (e->isAccepted())
                        QCOMPARE(e->dropAction(), c.Taken);
                }
            }
        }
        QVERIFY(QFileInfo::exists(song));
    }

    void droppedFileOpensItsFolder()
    {
        QTemporaryDir root;
        PutMp3(root.path() + QStringLiteral("/sub/x.mp3"));
        TIniDocument ini;
        auto w = OpenWindow(ini, root.path());
        w->LocalFilesPage->Drop({root.path() + QStringLiteral("/sub/x.mp3"), root.path()});
        QCOMPARE(w->LocalFilesPage->Path(), root.path() + QStringLiteral("/sub"));
    }

    void cameFromIsTheFirstComponentBelowTheNewFolder_data()
    {
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("cameFrom");
        QTest::newRow("child") << "/m/a/b"
                               << "/m/a"
                               << "b";
        QTest::newRow("grandchild") << "/m/a/b/c"
                                    << "/m"
                                    << "a";
        QTest::newRow("cue sheet") << "/m/a/x.cue"
                                   << "/m/a"
                                   << "x.cue";
        QTest::newRow("sibling") << "/m/b"
                                 << "/m/a"
                                 << "";
        QTest::newRow("shorter") << "/m"
                                 << "/m/a"
                                 << "";
        QTest::newRow("nothing shown yet") << ""
                                           << "/m"
                                           << "";
    }

    void cameFromIsTheFirstComponentBelowTheNewFolder()
    {
        QFETCH(QString, preview);
        QFETCH(QString, path);
        QFETCH(QString, cameFrom);
        QCOMPARE(CameFromName(preview, path), cameFrom);
    }

    void folderThatCannotBeOpenedIsCollected()
    {
        TSongListModel model;
        TSongs songs;
        TFolderListing listing(model, songs);
        TNullProgress progress;
        QTemporaryDir root;
        QVERIFY(listing.List(root.path() + QStringLiteral("/vanished"), progress));
        QVERIFY2(listing.PachNoAccess.startsWith(root.path() + QStringLiteral("/vanished (")),
                 qPrintable(listing.PachNoAccess));
        QVERIFY(listing.PachNoAccess.endsWith(QStringLiteral(")\r")));
        QCOMPARE(model.Count(), 0);
    }

    void cancelStopsALongListingAndKeepsWhatWasListed()
    {
        QTemporaryDir root;
        const QString first = root.path() + QStringLiteral("/song0000.mp3");
        PutMp3(first);
        // Hard links: thousands of real files for the price of one.
        for (int i = 1; i < 3000; ++i)
            QVERIFY(::link(QFile::encodeName(first).constData(),
                           QFile::encodeName(root.path() +
                                             QStringLiteral("/song%1.mp3").arg(i, 4, 10, QLatin1Char('0')))
                               .constData()) == 0);
        QTemporaryDir start;
        TIniDocument ini;
        auto w = OpenWindow(ini, start.path());
        bool disabledWhileListing = false;
        // Fires at the first point where the listing lets events through, however fast the listing is.
        QTimer::singleShot(0, [&] {
            disabledWhileListing = !w->isEnabled();
            if (TProgress* progress = TProgress::Current())
                progress->CancelClick();
        });
        w->LocalFilesPage->SetPath(root.path());
        const int listed = w->LocalFilesPage->lvSongs->Model()->Count();
        QVERIFY(disabledWhileListing);
        QVERIFY2(listed > 0 && listed < 3000, qPrintable(QString::number(listed)));
        QCOMPARE(w->LocalFilesPage->SongsFromDir.Count(), listed);
        QVERIFY(w->isEnabled());
        QVERIFY(!TProgress::Current());
        // The list says that it misses files until a whole listing replaces it.
        QVERIFY(w->LocalFilesPage->lbIncomplete->isVisibleTo(w.get()));
        w->LocalFilesPage->Reload();
        QCOMPARE(w->LocalFilesPage->lvSongs->Model()->Count(), 3000);
        QVERIFY(!w->LocalFilesPage->lbIncomplete->isVisibleTo(w.get()));
    }

    // What the command line or a file manager's "Open with" hands the window: one folder or cue sheet opens in the
    // folder view, files (or several folders) are listed under "Произвольные файлы".
    void startPathsOpenAFolderOrListFiles()
    {
        QTemporaryDir root;
        const QString album = MakeFolder(root.path(), QStringLiteral("album"));
        PutMp3(album + QStringLiteral("/1.mp3"));
        PutMp3(album + QStringLiteral("/2.mp3"));
        PutMp3(root.path() + QStringLiteral("/single.mp3"));
        PutText(album + QStringLiteral("/a.cue"), "FILE \"1.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
        const QString start = MakeFolder(root.path(), QStringLiteral("start"));

        // Relative names are taken from the folder the program started in; file:// addresses become paths.
        const QString before = QDir::currentPath();
        QDir::setCurrent(root.path());
        QStringList paths;
        const bool parsed =
            TaggerStartPaths({QStringLiteral("lyrevane-tagger"), QStringLiteral("album"),
                              QUrl::fromLocalFile(root.path() + QStringLiteral("/single.mp3")).toString()},
                             paths);
        QDir::setCurrent(before);
        QVERIFY(parsed);
        QCOMPARE(paths, QStringList({album, root.path() + QStringLiteral("/single.mp3")}));
        QStringList refused;
        QVERIFY(!TaggerStartPaths({QStringLiteral("lyrevane-tagger"), QStringLiteral("--bogus")}, refused));

        const struct {
            QStringList Paths;
            int Segment;
            QString Path;        // the folder view's path
            QStringList Files;   // the arbitrary list, by file name
        } cases[] = {
            {{album}, 0, album, {}},
            {{album + QStringLiteral("/a.cue")}, 0, album + QStringLiteral("/a.cue"), {}},
            {{album + QStringLiteral("/1.mp3"), root.path() + QStringLiteral("/single.mp3")},
             1,
             start,
             {QStringLiteral("1.mp3"), QStringLiteral("single.mp3")}},
            {{album, root.path() + QStringLiteral("/single.mp3")},
             1,
             start,
             {QStringLiteral("1.mp3"), QStringLiteral("2.mp3"), QStringLiteral("single.mp3")}},
            {{}, 0, start, {}},
        };
        for (const auto& c : cases) {
            // Handed over before the window's first listing, as the program does.
            TIniDocument ini;
            ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), start);
            auto w = std::make_unique<TMainWindow>(ini);
            w->show();
            OpenStartPathsWhenListed(*w, c.Paths);
            const auto state = [&] {
                const TLocalFilesPage* frame = w->LocalFilesPage;
                QStringList names;
                for (const QString& file : frame->ArbitraryFiles)
                    names << QFileInfo(file).fileName();
                return QStringLiteral("%1 %2 %3")
                    .arg(frame->SegmentIndex())
                    .arg(QDir(frame->Path()).canonicalPath(), names.join(QLatin1Char(',')));
            };
            const QString expected = QStringLiteral("%1 %2 %3")
                                         .arg(c.Segment)
                                         .arg(QDir(c.Path).canonicalPath(), c.Files.join(QLatin1Char(',')));
            QTRY_COMPARE(state(), expected);
            QTRY_VERIFY(w->isEnabled());
        }
    }
};

int main(int argc, char* argv[])
{
    TLyrevaneApplication app(argc, argv);
    TestLocalFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_local_files.moc"
