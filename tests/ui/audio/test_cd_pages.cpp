// The audio CD pages in the window: disc images stand in for the drives and the test reports discs put in
// and taken out through a drive watch it drives itself; pages appear and disappear, show the tracks with
// CD-TEXT, take what a look-up found, and rip the whole disc into one file with its cue sheet.
#include "audio/CDFixtures.h"
#include "audio/CDRip.h"
#include "audio/Conversion.h"
#include "devices/DriveWatch.h"
#include "metadata/SongIO.h"
#include "platform/IniDocument.h"
#include "ui/audio/CdPage.h"
#include "ui/audio/ConverterPage.h"
#include "ui/browser/PathBar.h"
#include "ui/browser/SongListView.h"
#include "ui/window/MainWindow.h"
#include "UiTestSupport.h"

#include <QAction>
#include <QToolBar>
#include <QComboBox>
#include <QPushButton>
#include <QDir>
#include <QTabWidget>
#include <QTemporaryDir>

using namespace cd_fixtures;
using namespace ui_test;

namespace {

QStringList TabTexts(const TMainWindow& w)
{
    QStringList texts;
    for (int i = 0; i < w.SourcePages->count(); ++i)
        texts << w.SourcePages->tabText(i);
    return texts;
}

void RemoveImage(const TDiscImage& image)
{
    QFile::remove(image.Cue);
    QFile::remove(image.Bin);
}

}   // namespace

class TestCdPages : public QObject {
    Q_OBJECT
private:
    QTemporaryDir FHome;

    struct TSetup {
        TIniDocument Ini;
        std::unique_ptr<TMainWindow> Window;
        TManualDriveEvents* Events = nullptr;
        std::unique_ptr<TDriveWatch> Watch;
        TCdPages* Pages = nullptr;
    };

    void Start(TSetup& s, const QStringList& drives)
    {
        s.Ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), FHome.path());
        s.Window = std::make_unique<TMainWindow>(s.Ini);
        s.Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.Window.get()));
        auto events = std::make_unique<TManualDriveEvents>();
        s.Events = events.get();
        s.Watch = std::make_unique<TDriveWatch>(std::move(events));
        s.Watch->SetSettleMs(0);
        s.Pages = InstallCdPages(s.Window.get(), s.Watch.get(), drives);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", FHome.path().toUtf8());
        InitSongFormats();
    }

    void pageAppearsWhenADiscGoesInAndGoesWhenItComesOut()
    {
        QTemporaryDir discs;
        const QString cue = QDir(discs.path()).filePath(QStringLiteral("disc.cue"));
        TSetup s;
        Start(s, {cue});
        const QStringList before = TabTexts(*s.Window);
        QVERIFY(!before.contains(QStringLiteral("Аудио CD")));

        const TDiscImage image = MakeDiscImage(discs.path(), QStringLiteral("disc"),
                                               {{150, QStringLiteral("Первая")}, {40}, {300}}, QStringLiteral("Альбом"),
                                               QStringLiteral("Группа"));
        s.Events->Raise();
        QCOMPARE(TabTexts(*s.Window), before + QStringList{QStringLiteral("Аудио CD")});
        TAudioCDPage* page = s.Pages->Page(0);
        QVERIFY(page);
        QCOMPARE(page->ListView->Model()->Count(), 3);
        QCOMPARE(page->ListView->Model()->Row(0).Caption, QStringLiteral("Track01.cda"));
        QCOMPARE(page->ListView->Model()->Row(0).Sub[1], QStringLiteral("Первая"));
        QCOMPARE(page->ListView->Model()->Row(2).Sub[0], QStringLiteral("3"));
        QCOMPARE(page->Songs[2].Performance.Duration, 3.0);   // 299 sectors, whole seconds
        QCOMPARE(page->Songs[1].Artist, QStringLiteral("Группа"));

        s.Window->SetCurrentSourceTag(kFirstCdPageTag);
        QCOMPARE(s.Window->InterfaceMode, imAudioCD);
        QCOMPARE(s.Window->CurrentListView(), page->ListView);

        // A second notice for the same disc keeps the page and what it shows.
        s.Events->Raise();
        QCOMPARE(s.Pages->Page(0), page);

        RemoveImage(image);
        s.Events->Raise();
        QCOMPARE(TabTexts(*s.Window), before);
        QCOMPARE(s.Window->CurrentSourceTag(), 1);
        QCOMPARE(s.Window->InterfaceMode, imFiles);
        QVERIFY(!s.Pages->Page(0));
    }

    void eachDriveHasItsOwnPage()
    {
        QTemporaryDir discs;
        const TDiscImage a = MakeDiscImage(discs.path(), QStringLiteral("a"), {{100}});
        const TDiscImage b = MakeDiscImage(discs.path(), QStringLiteral("b"), {{100}, {100}});
        TSetup s;
        Start(s, {a.Cue, QDir(discs.path()).filePath(QStringLiteral("empty.cue")), b.Cue});
        QCOMPARE(s.Pages->PageCount(), 2);
        QVERIFY(s.Pages->Page(0) && !s.Pages->Page(1) && s.Pages->Page(2));
        QCOMPARE(s.Pages->Page(2)->ListView->Model()->Count(), 2);
        RemoveImage(a);
        s.Events->Raise();
        QCOMPARE(s.Pages->PageCount(), 1);
        QVERIFY(s.Pages->Page(2));
    }

    void foundAlbumFillsTheColumnsAndTheWholeDiscRipsWithIt()
    {
        QTemporaryDir discs;
        const TDiscImage image = MakeDiscImage(discs.path(), QStringLiteral("disc"), {{80}, {90}});
        TSetup s;
        Start(s, {image.Cue});
        TAudioCDPage* page = s.Pages->Page(0);
        QVERIFY(page);
        int askedTag = 0;
        s.Pages->SetLookupHook([&](TAudioCDPage& p, int tag, TSongs& found) {
            askedTag = tag;
            found = TSongs();
            for (int i = 0; i < p.Songs.Count(); ++i) {
                TSong song;
                song.Track = QString::number(i + 1);
                song.Title = QStringLiteral("Title %1").arg(i + 1);
                song.Artist = QStringLiteral("Artist");
                song.Album = QStringLiteral("Album");
                song.Year = QStringLiteral("2001");
                song.Genre = QStringLiteral("Jazz");
                found.Append(song);
            }
            return 1;
        });
        page->aMusicBrainz->trigger();
        QCOMPARE(askedTag, 2);
        QCOMPARE(page->ListView->Model()->Row(1).Sub[1], QStringLiteral("Title 2"));
        QCOMPARE(page->ListView->Model()->Row(1).Sub[5], QStringLiteral("Jazz"));
        QCOMPARE(page->Songs[0].Year, QStringLiteral("2001"));

        QSignalSpy toggled(s.Pages, &TCdPages::AlbumInOneFileToggled);
        page->aAlbumInOneFile->trigger();
        QVERIFY(page->AlbumInOneFile());
        QCOMPARE(toggled.count(), 1);

        TConvertSettings settings;
        settings.Target = TConvertTarget::Wav;
        settings.Folder = QDir(discs.path()).filePath(QStringLiteral("out"));
        settings.Pattern = QStringLiteral("<album>");
        TNullProgress progress;
        const TCDImageResult result = s.Pages->RipImage(page, settings, progress);
        QVERIFY2(result.Ok, qPrintable(result.Error));
        // Named from the album, not by the per-track pattern after track 1.
        QCOMPARE(result.Output, QDir(settings.Folder).filePath(QStringLiteral("Artist - Album.wav")));
        QFile wav(result.Output);
        QVERIFY(wav.open(QIODevice::ReadOnly));
        QVERIFY(wav.readAll() == CDWavHeader(image.All.size()) + image.All);
        QFile cue(result.CueSheet);
        QVERIFY(cue.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(cue.readAll());
        QVERIFY2(text.contains(QStringLiteral("FILE \"Artist - Album.wav\" WAVE")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("TITLE \"Title 2\"")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("INDEX 01 00:01:05")));
    }

    // The whole-disc image was named after track 1 by the per-track pattern, its FLAC had no tags, and its
    // sheet was 8-bit text with CR LF whose FILE line misspelt a UTF-8 name.
    void wholeDiscFlacIsNamedFromTheAlbumTaggedAndCarriesItsSheet()
    {
        QTemporaryDir discs;
        const TDiscImage image = MakeDiscImage(discs.path(), QStringLiteral("disc"),
                                               {{80, QStringLiteral("Первая")}, {90, QStringLiteral("Вторая")}},
                                               QStringLiteral("Альбом"), QStringLiteral("Группа"));
        TSetup s;
        Start(s, {image.Cue});
        TMainWindow& w = *s.Window;
        w.SetCurrentSourceTag(kFirstCdPageTag);
        TAudioCDPage* page = s.Pages->Page(0);
        QVERIFY(page);
        const QString out = QDir(discs.path()).filePath(QStringLiteral("out"));
        w.ConverterPage->SelectTarget(int(TConvertTarget::Flac));
        w.ConverterPage->DirBar->SetPath(out);
        w.ConverterPage->FileName->setEditText(QStringLiteral("<artist>/<track> - <title>"));
        QTest::mouseClick(page->ToolBar->widgetForAction(page->aAlbumInOneFile), Qt::LeftButton);
        QVERIFY(page->AlbumInOneFile());
        QVERIFY(w.bSaveOrRename->isEnabled());
        TMessageCatcher catcher;
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        QCOMPARE(catcher.Boxes.size(), 1);
        QVERIFY2(catcher.Boxes[0].Icon == QMessageBox::Information, qPrintable(catcher.Boxes[0].Text));

        // The pattern's folders hold it; its name is the album's.
        const QDir folder(QDir(out).filePath(QStringLiteral("Группа")));
        const QString flac = folder.filePath(QStringLiteral("Группа - Альбом.flac"));
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{QStringLiteral("Группа - Альбом.cue"), QStringLiteral("Группа - Альбом.flac")}));
        QCOMPARE(w.StatusLineText(),
                 QStringLiteral("Записан образ диска: Группа - Альбом.flac, лист CUE: Группа - Альбом.cue"));
        QFile cue(folder.filePath(QStringLiteral("Группа - Альбом.cue")));
        QVERIFY(cue.open(QIODevice::ReadOnly));
        const QByteArray sheet = cue.readAll();
        QVERIFY(sheet.startsWith("\xEF\xBB\xBF"));
        QVERIFY(!sheet.contains('\r'));
        QVERIFY2(sheet.contains(QStringLiteral("\nFILE \"Группа - Альбом.flac\" WAVE\n").toUtf8()), sheet.constData());
        QVERIFY(sheet.contains(QStringLiteral("PERFORMER \"Группа\"").toUtf8()));

        // The image's tags, and the sheet inside as players look for it (read back by metaflac too).
        TSong tags;
        QVERIFY(ReadSong(flac, tags));
        QCOMPARE(tags.Artist, QStringLiteral("Группа"));
        QCOMPARE(tags.Album, QStringLiteral("Альбом"));
        QString embedded;
        QVERIFY(RunTool(QStringLiteral("metaflac"), {QStringLiteral("--show-tag=CUESHEET"), flac}, &embedded));
        QVERIFY2(embedded.startsWith(QStringLiteral("CUESHEET=")), qPrintable(embedded));
        QVERIFY(embedded.contains(QStringLiteral("FILE \"Группа - Альбом.flac\" WAVE")));
        QVERIFY(embedded.contains(QStringLiteral("TITLE \"Вторая\"")));
        QVERIFY(embedded.contains(QStringLiteral("INDEX 01 00:01:05")));

        // Its audio is the disc's.
        const QString raw = QDir(discs.path()).filePath(QStringLiteral("image.raw"));
        QVERIFY(RunTool(QStringLiteral("flac"),
                        {QStringLiteral("-d"), QStringLiteral("-s"), QStringLiteral("--force-raw-format"),
                         QStringLiteral("--endian=little"), QStringLiteral("--sign=signed"), QStringLiteral("-o"), raw,
                         flac}));
        QFile decoded(raw);
        QVERIFY(decoded.open(QIODevice::ReadOnly));
        QVERIFY(decoded.readAll() == image.All);
    }

    // The page's list did not tell the window of its selection: "Rip" stayed disabled and "Информация" empty
    // whatever the user selected.
    void tracksSelectedByMouseAndKeysAreRippedByTheActionButton()
    {
        QTemporaryDir discs;
        const TDiscImage image = MakeDiscImage(discs.path(), QStringLiteral("disc"), {{80}, {120}, {60}});
        TSetup s;
        Start(s, {image.Cue});
        TMainWindow& w = *s.Window;
        w.SetCurrentSourceTag(kFirstCdPageTag);
        TAudioCDPage* page = s.Pages->Page(0);
        QVERIFY(page);
        QCOMPARE(w.OperationPages->currentIndex(), 4);
        QCOMPARE(w.bSaveOrRename->text(), QStringLiteral("Rip"));
        QVERIFY(!w.bSaveOrRename->isEnabled());
        const QString out = QDir(discs.path()).filePath(QStringLiteral("out"));
        w.ConverterPage->SelectTarget(int(TConvertTarget::Wav));
        w.ConverterPage->DirBar->SetPath(out);
        w.ConverterPage->FileName->setEditText(QStringLiteral("<filename>"));

        TSongListView* list = page->ListView;
        const auto rowCenter = [list](int row) { return list->visualRect(list->model()->index(row, 1)).center(); };
        list->setFocus();
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(list->SelectedSongs().size(), 3);
        QVERIFY(w.bSaveOrRename->isEnabled());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rowCenter(0));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->SelectedSongs(), (QVector<int>{1}));
        QVERIFY(w.bSaveOrRename->isEnabled());
        QVERIFY(!w.SongInfoText().isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowCenter(2));
        QCOMPARE(list->SelectedSongs(), (QVector<int>{1, 2}));
        QVERIFY(w.bSaveOrRename->isEnabled());

        TMessageCatcher catcher;
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Icon, QMessageBox::Information);
        QCOMPARE(w.StatusLineText(), QStringLiteral("Записано дорожек: 2"));
        QStringList made = QDir(out).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
        QCOMPARE(made, (QStringList{QStringLiteral("Track02.wav"), QStringLiteral("Track03.wav")}));
        for (int i = 0; i < 2; ++i) {
            QFile wav(QDir(out).filePath(made[i]));
            QVERIFY(wav.open(QIODevice::ReadOnly));
            const QByteArray bytes = wav.readAll();
            // Tags the converter writes may follow the audio; the header and the audio are the track's.
            QVERIFY(bytes.startsWith(CDWavHeader(image.Audio[i + 1].size()).left(4)));
            QCOMPARE(bytes.mid(40, 4), CDWavHeader(image.Audio[i + 1].size()).mid(40, 4));
            QVERIFY(bytes.mid(44, image.Audio[i + 1].size()) == image.Audio[i + 1]);
        }
    }

    void converterRipsTheTracksOfTheDiscShowing()
    {
        QTemporaryDir discs;
        const TDiscImage image = MakeDiscImage(discs.path(), QStringLiteral("disc"), {{80}, {120}, {60}});
        TSetup s;
        Start(s, {image.Cue});
        s.Window->SetCurrentSourceTag(kFirstCdPageTag);
        TAudioCDPage* page = s.Pages->Page(0);
        QVERIFY(page);
        std::vector<TSong> songs{page->Songs[1], page->Songs[2]};
        songs[0].Title = QStringLiteral("Вторая");
        TConvertSettings settings;
        settings.Target = TConvertTarget::Wav;
        settings.Folder = QDir(discs.path()).filePath(QStringLiteral("out"));
        settings.Pattern = QStringLiteral("<filename>");
        settings.Jobs = 2;
        TConversionJob job(settings);
        TNullProgress progress;
        job.Run(songs, progress);
        QVERIFY2(!job.Failed(), qPrintable(job.ErrorText()));
        for (int i = 0; i < 2; ++i) {
            QFile wav(job.Results()[size_t(i)].Output);
            QVERIFY(wav.open(QIODevice::ReadOnly));
            const QByteArray bytes = wav.readAll();
            // The tags the converter writes follow the audio; the audio itself is the track's.
            QVERIFY(bytes.startsWith(CDWavHeader(image.Audio[i + 1].size()).left(4)));
            QCOMPARE(bytes.indexOf(image.Audio[i + 1]), 44);
        }
    }
};

QTEST_MAIN(TestCdPages)
#include "test_cd_pages.moc"
