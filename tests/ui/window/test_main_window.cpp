// The main window: its size and state kept in the settings between runs, the operation pages per source,
// the information panel, the update schedule, the progress window and the application error box.
#include "metadata/SongIO.h"
#include "platform/IniDocument.h"
#include "ui/window/Application.h"
#include "ui/editor/CheckEdit.h"
#include "ui/window/SharedMenus.h"
#include "ui/editor/Editor.h"
#include "ui/browser/LocalFilesPage.h"
#include "ui/window/MainWindow.h"
#include "ui/window/Progress.h"
#include "ui/browser/SongListView.h"
#include "ui/window/UndoLogDialog.h"
#include "platform/FileEdit.h"
#include "platform/UndoJournal.h"
#include "UiTestSupport.h"

#include <QLineEdit>
#include <QCheckBox>
#include <QDialog>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>

#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <stdexcept>

using namespace ui_test;

namespace {

// A source page that stands for the ones later work adds (audio CD, VK, iPod).
struct TDummySource {
    TSongListView* View = new TSongListView();
    TSongs Songs;
    TSourcePageHooks Hooks()
    {
        TSourcePageHooks hooks;
        hooks.ListView = [this] { return View; };
        hooks.Songs = [this] { return &Songs; };
        return hooks;
    }
};

QStringList VisibleOperationPages(const TMainWindow& w)
{
    QStringList pages;
    for (int i = 0; i < w.OperationPages->count(); ++i) {
        if (w.OperationPages->isTabVisible(i))
            pages << w.OperationPages->tabText(i);
    }
    return pages;
}

// An object whose every event fails, as a handler with a fault would.
class TThrower : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("файл занят другим процессом");
        return QObject::event(e);
    }
};

}   // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private:
    QTemporaryDir FHome;
    // A settings document that starts the browser in an empty temporary folder.
    void PointAtEmptyFolder(TIniDocument& ini)
    {
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), FHome.path());
    }

private Q_SLOTS:
    // Tab goes round the window from top to bottom and reaches every control on the way.
    void tabGoesTopToBottomThroughEveryControl()
    {
        QTemporaryDir folder;
        QVERIFY(ui_test::MakeMp3(folder.path() + QStringLiteral("/a.mp3"), QStringLiteral("A"), QStringLiteral("B"),
                                 QStringLiteral("C")));
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        w.show();
        QTRY_COMPARE(w.LocalFilesPage->lvSongs->Model()->Count(), 1);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        TLocalFilesPage* files = w.LocalFilesPage;
        QWidget* start = files->tbUp;
        start->setFocus();
        QVector<QWidget*> order;
        for (int i = 0; i < 80 && (order.isEmpty() || QApplication::focusWidget() != start); ++i) {
            order << QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(QApplication::focusWidget(), start);
        const QVector<QWidget*> expected = {files->tbUp,        files->tbSubfolders, files->tbFolders,
                                            files->tbArbitrary, files->lvSongs,      w.Editor->Title->Edit()};
        qsizetype last = -1;
        for (QWidget* widget : expected) {
            const qsizetype at = order.indexOf(widget);
            QVERIFY2(at > last,
                     qPrintable(QStringLiteral("control %1 of the expected order").arg(expected.indexOf(widget))));
            last = at;
        }
        // The switch's other button is reached too, and Space on it switches the view.
        files->tbArbitrary->setFocus();
        QTest::keyClick(files->tbArbitrary, Qt::Key_Space);
        QCOMPARE(files->SegmentIndex(), 1);
        QVERIFY(files->tbArbitrary->isChecked() && !files->tbFolders->isChecked());
        QTest::keyClick(files->tbArbitrary, Qt::Key_Space);   // a second press keeps the view
        QCOMPARE(files->SegmentIndex(), 1);
        QVERIFY(files->tbArbitrary->isChecked());
    }

    void initTestCase()
    {
        // The music folder and the start folder lie in a private home.
        qputenv("HOME", FHome.path().toUtf8());
        InitSongFormats();
    }
    // "Быстрая замена" replaced nothing: the text went to whatever had the focus while the dialog closed.
    void quickReplaceChangesTheFieldItWasCalledFrom()
    {
        QWidget form;
        auto* field = new QLineEdit(QStringLiteral("a-b-a"), &form);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        field->setFocus();
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            const QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>();
            QCOMPARE(edits.size(), 2);
            edits[0]->setText(QStringLiteral("a"));
            edits[1]->setText(QStringLiteral("x"));
            dialog->accept();
        });
        TSharedMenus::ShowQuickReplace(&form);
        QCOMPARE(field->text(), QStringLiteral("x-b-x"));
    }
    void qtsOwnTextsAreRussian()
    {
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    }
    void titleAndDesignSize()
    {
        TIniDocument ini;
        TMainWindow w(ini);
        QCOMPARE(w.windowTitle(), QStringLiteral("Lyrevane Tagger v1.0.6"));
        QCOMPARE(w.size(), QSize(TMainWindow::kDesignWidth, TMainWindow::kDesignHeight));
    }

    void storedSizeAppliesInNormalState()
    {
        TIniDocument ini;
        ini.SetText("[MainForm]\nState=0\nWidth=1000\nHeight=700\n");
        TMainWindow w(ini);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.size(), QSize(1000, 700));
        w.resize(1020, 710);
        w.close();
        QCOMPARE(ini.ReadInteger(QStringLiteral("MainForm"), QStringLiteral("Width"), 0), 1020);
        QCOMPARE(ini.ReadInteger(QStringLiteral("MainForm"), QStringLiteral("Height"), 0), 710);
        QCOMPARE(ini.ReadInteger(QStringLiteral("MainForm"), QStringLiteral("State"), -1), 0);
    }

    void maximisedOpensMaximisedAndKeepsStoredSizeOnClose()
    {
        TIniDocument ini;
        ini.SetText("[MainForm]\nState=2\nWidth=1000\nHeight=700\n");
        TMainWindow w(ini);
        w.show();
        QVERIFY(w.windowState() & Qt::WindowMaximized);
        w.close();
        QCOMPARE(ini.ReadInteger(QStringLiteral("MainForm"), QStringLiteral("State"), -1), 2);
        QCOMPARE(ini.ReadInteger(QStringLiteral("MainForm"), QStringLiteral("Width"), 0), 1000);
        QCOMPARE(ini.ReadInteger(QStringLiteral("MainForm"), QStringLiteral("Height"), 0), 700);
    }

    // A window closed while minimised was stored as minimised (1) and the next run started as an icon.
    // Steps are the window states the user goes through after the start; whenever the window is normal
    // the user makes it 1020 x 710.
    void closedWhileMinimisedStartedMinimised_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<int>("state");
        QTest::addColumn<QSize>("size");
        const int normal = Qt::WindowNoState, minimised = Qt::WindowMinimized, maximised = Qt::WindowMaximized;
        QTest::newRow("normal, minimised") << 0 << QList<int>{minimised} << 0 << QSize(1020, 710);
        QTest::newRow("maximised, minimised") << 2 << QList<int>{minimised} << 2 << QSize(1000, 700);
        QTest::newRow("maximised, minimised keeping the flag")
            << 2 << QList<int>{minimised | maximised} << 2 << QSize(1000, 700);
        QTest::newRow("maximised, normal, minimised") << 2 << QList<int>{normal, minimised} << 0 << QSize(1020, 710);
        QTest::newRow("normal, maximised, minimised") << 0 << QList<int>{maximised, minimised} << 2 << QSize(1000, 700);
        QTest::newRow("old settings with 1") << 1 << QList<int>{} << 0 << QSize(1020, 710);
        QTest::newRow("old settings with 1, minimised again") << 1 << QList<int>{minimised} << 0 << QSize(1020, 710);
    }

    void closedWhileMinimisedStartedMinimised()
    {
        QFETCH(int, stored);
        QFETCH(QList<int>, steps);
        QFETCH(int, state);
        QFETCH(QSize, size);
        TIniDocument ini;
        ini.SetText("[MainForm]\nState=" + QByteArray::number(stored) + "\nWidth=1000\nHeight=700\n");
        PointAtEmptyFolder(ini);
        TMainWindow w(ini);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!(w.windowState() & Qt::WindowMinimized));
        QCOMPARE(bool(w.windowState() & Qt::WindowMaximized), stored == 2);
        auto resizeIfNormal = [&w] {
            if (w.windowState() == Qt::WindowNoState)
                w.resize(1020, 710);
        };
        resizeIfNormal();
        for (int step : steps) {
            w.setWindowState(Qt::WindowStates(step));
            resizeIfNormal();
        }
        w.close();
        QCOMPARE(ini.ReadInteger(QStringLiteral("MainForm"), QStringLiteral("State"), -1), state);
        QCOMPARE(QSize(ini.ReadInteger(QStringLiteral("MainForm"), QStringLiteral("Width"), 0),
                       ini.ReadInteger(QStringLiteral("MainForm"), QStringLiteral("Height"), 0)),
                 size);
    }

    void sourcePagesChooseTheOperationPages()
    {
        TIniDocument ini;
        PointAtEmptyFolder(ini);
        TMainWindow w(ini);
        QCOMPARE(w.CurrentSourceTag(), 1);
        QCOMPARE(w.InterfaceMode, imFiles);
        QCOMPARE(VisibleOperationPages(w).size(), 5);
        QCOMPARE(w.OperationPages->currentIndex(), 0);

        // A CD page appears and is chosen: checker and "Граббер" only, the grabber selected, "Rip".
        TDummySource cd;
        w.AddSourcePage(10, cd.View, QStringLiteral("Аудио CD"), QIcon(), cd.Hooks());
        w.SetCurrentSourceTag(10);
        QCOMPARE(w.InterfaceMode, imAudioCD);
        QCOMPARE(VisibleOperationPages(w), QStringList({QStringLiteral("Анализатор"), QStringLiteral("Граббер")}));
        QCOMPARE(w.OperationPages->currentIndex(), 4);
        QCOMPARE(w.bSaveOrRename->text(), QStringLiteral("Rip"));

        // Back on local files the editor is chosen again, and the converter has its own name.
        w.SetCurrentSourceTag(1);
        QCOMPARE(w.InterfaceMode, imFiles);
        QCOMPARE(w.OperationPages->currentIndex(), 0);
        QCOMPARE(w.OperationPages->tabText(4), QStringLiteral("Конвертер"));
        QCOMPARE(w.bSaveOrRename->text(), QStringLiteral("Сохранить"));

        // A VK page shows the editor only; an iPod page editor and tags from names.
        TDummySource vk, ipod;
        w.AddSourcePage(3, vk.View, QStringLiteral("ВКонтакте"), QIcon(), vk.Hooks());
        w.AddSourcePage(100, ipod.View, QStringLiteral("iPod"), QIcon(), ipod.Hooks());
        QCOMPARE(w.SourcePages->tabText(1), QStringLiteral("ВКонтакте"));
        QCOMPARE(w.SourcePages->tabText(3), QStringLiteral("iPod"));
        w.SetCurrentSourceTag(3);
        QCOMPARE(w.InterfaceMode, imVK);
        QCOMPARE(VisibleOperationPages(w), QStringList({QStringLiteral("Редактор тегов")}));
        w.SetCurrentSourceTag(100);
        QCOMPARE(w.InterfaceMode, imIPod);
        QCOMPARE(VisibleOperationPages(w),
                 QStringList({QStringLiteral("Редактор тегов"), QStringLiteral("Имя файла в тег")}));

        // The active page goes away (the iPod was unplugged): the first page and its mode come back.
        w.RemoveSourcePage(100);
        QCOMPARE(w.CurrentSourceTag(), 1);
        QCOMPARE(w.InterfaceMode, imFiles);
        QCOMPARE(VisibleOperationPages(w).size(), 5);
        // A page that is not active goes without changing the current one.
        w.SetCurrentSourceTag(10);
        w.RemoveSourcePage(3);
        QCOMPARE(w.CurrentSourceTag(), 10);
        QCOMPARE(w.InterfaceMode, imAudioCD);
    }

    void operationPageChosenPerMode()
    {
        TIniDocument ini;
        PointAtEmptyFolder(ini);
        TMainWindow w(ini);
        TDummySource cd;
        w.AddSourcePage(10, cd.View, QStringLiteral("Аудио CD"), QIcon(), cd.Hooks());
        w.OperationPages->setCurrentIndex(2);
        QCOMPARE(w.bSaveOrRename->text(), QStringLiteral("Переименовать"));
        QCOMPARE(w.ActionTab[imFiles], 2);
        w.SetCurrentSourceTag(10);
        w.OperationPages->setCurrentIndex(3);
        QCOMPARE(w.bSaveOrRename->text(), QStringLiteral("Проверить"));
        w.SetCurrentSourceTag(1);
        QCOMPARE(w.OperationPages->currentIndex(), 2);
        w.SetCurrentSourceTag(10);
        QCOMPARE(w.OperationPages->currentIndex(), 3);
        // Hiding pages while switching never counts as the user's choice.
        QCOMPARE(w.ActionTab[imFiles], 2);
        QCOMPARE(w.ActionTab[imAudioCD], 3);
    }

    void informationPanel_data()
    {
        QTest::addColumn<QString>("secondBitRate");
        QTest::addColumn<QString>("bitRateLine");
        QTest::newRow("same bit rate") << "192"
                                       << "Битрейт: 192 Kbps";
        QTest::newRow("different bit rates") << "320"
                                             << "Битрейт: (несколько значений)";
    }

    void informationPanel()
    {
        QFETCH(QString, secondBitRate);
        QFETCH(QString, bitRateLine);
        TIniDocument ini;
        PointAtEmptyFolder(ini);
        TMainWindow w(ini);
        TDummySource source;
        FillView(*source.View, source.Songs,
                 {MemorySong(QStringLiteral("a.mp3"), 190.4, QStringLiteral("192"), 3LL * 1024 * 1024),
                  MemorySong(QStringLiteral("b.mp3"), 125.3, secondBitRate, 1024 * 1024 / 2)},
                 {QStringLiteral("Folder")});
        w.AddSourcePage(100, source.View, QStringLiteral("iPod"), QIcon(), source.Hooks());
        w.SetCurrentSourceTag(100);
        source.View->SelectRows({1, 2});
        w.SelectionChanged();
        QVERIFY(!w.bSaveOrRename->isEnabled());   // nothing changed yet; the information shows all the same
        const QStringList lines = w.SongInfoText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), QStringLiteral("Длительность: 05:15 мин"));
        QCOMPARE(lines.value(1), bitRateLine);
        QCOMPARE(lines.value(2), QStringLiteral("Частота: 44100 Гц"));
        QCOMPARE(lines.value(3), QStringLiteral("Каналы: Joint Stereo"));
        QCOMPARE(lines.value(4), QStringLiteral("Размер: 3.50 МБ"));
        QCOMPARE(lines.size(), 5);
        // Shown whole: no scroll bars for texts that fit.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(!w.SongInfo->horizontalScrollBar()->isVisible());
        QVERIFY(!w.SongInfo->verticalScrollBar()->isVisible());

        // Only the folder row: nothing to act on, nothing to tell.
        source.View->SelectRows({0});
        w.SelectionChanged();
        QVERIFY(!w.bSaveOrRename->isEnabled());
        QVERIFY(w.SongInfoText().trimmed().isEmpty());
    }

    void updateCheckOncePerWeek_data()
    {
        QTest::addColumn<int>("daysSinceLastCheck");
        QTest::addColumn<bool>("due");
        QTest::newRow("never checked") << -1 << true;
        QTest::newRow("checked today") << 0 << false;
        QTest::newRow("six days ago") << 6 << false;
        QTest::newRow("a week ago") << 7 << true;
    }

    void updateCheckOncePerWeek()
    {
        QFETCH(int, daysSinceLastCheck);
        QFETCH(bool, due);
        TIniDocument ini;
        const QDate today(2026, 3, 10);
        if (daysSinceLastCheck >= 0)
            ini.WriteDate(QStringLiteral("Update"), QStringLiteral("LastCheck"), today.addDays(-daysSinceLastCheck));
        QCOMPARE(TMainWindow::UpdateCheckDue(ini, today), due);
    }

    void updateTimerRecordsTheCheck()
    {
        TIniDocument ini;
        PointAtEmptyFolder(ini);
        TMainWindow w(ini);
        int checks = 0;
        w.SilentUpdateCheck = [&checks] {
            ++checks;
            return true;
        };
        QCOMPARE(w.AutoUpdate->interval(), 10000);
        w.AutoUpdateTimer();
        QCOMPARE(w.AutoUpdate->interval(), 3600000);
        QCOMPARE(checks, 1);
        QCOMPARE(ini.ReadDate(QStringLiteral("Update"), QStringLiteral("LastCheck"), QDate()), QDate::currentDate());
        QVERIFY(ini.ReadBool(QStringLiteral("Update"), QStringLiteral("New"), false));
        // The next tick on the same day does not ask again.
        w.AutoUpdateTimer();
        QCOMPARE(checks, 1);
    }

    void progressWindowShowsOnlyAfterASecond()
    {
        QWidget form;
        form.show();
        TProgress* progress = TProgress::Init(&form);
        QVERIFY(!form.isEnabled());
        QTest::qWait(400);
        QVERIFY(!progress->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible(), 3000);
        QTest::mouseClick(progress->CancelButton(), Qt::LeftButton);
        QVERIFY(progress->Stop);
        QCOMPARE(progress->CancelButton()->text(), QStringLiteral("Завершение обработки"));
        QVERIFY(!progress->CancelButton()->isEnabled());
        // Once stopped the caption no longer follows the items.
        progress->SetHandle(QStringLiteral("b.mp3"));
        QVERIFY(!progress->windowTitle().contains(QStringLiteral("b.mp3")));
        progress->Finish();
        QVERIFY(form.isEnabled());
        QVERIFY(!TProgress::Current());

        // A short operation never shows the window.
        progress = TProgress::Init(&form);
        progress->SetHandle(QStringLiteral("a.mp3"));
        QCOMPARE(progress->windowTitle(), QStringLiteral("Обрабатываю: a.mp3"));
        QTest::qWait(200);
        progress->Finish();
        QTest::qWait(1000);
        QVERIFY(form.isEnabled());
    }

    void errorReachingTheEventLoopIsShownAndTheBatchStops()
    {
        TMessageCatcher catcher;
        QWidget form;
        form.show();
        TProgress* progress = TProgress::Init(&form);
        TThrower thrower;
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QTRY_COMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Caption, QStringLiteral("Application error"));
        QCOMPARE(catcher.Boxes[0].Icon, QMessageBox::Warning);
        QCOMPARE(catcher.Boxes[0].Text, QStringLiteral("файл занят другим процессом"));
        QVERIFY(!TProgress::Current());
        QVERIFY(form.isEnabled());
        // The batch that opened the window still holds it; it sees the stop and frees the window itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(progress->Stopped());
        progress->SetPosition(1);
        progress->Finish();
    }

    // Ctrl+Z in a text field takes back typing; elsewhere in the window it asks and takes back the last batch
    // of file changes, which the change list then shows as undone.
    void statusLineText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QStringList>("failures");
        QTest::addColumn<QString>("text");
        QTest::newRow("all") << 3 << 3 << false << QStringList() << QStringLiteral("Сохранено файлов: 3");
        QTest::newRow("failures")
            << 1 << 3 << false << QStringList{"b.mp3 (занят)", "c.mp3 (нет места)"}
            << QStringLiteral("Сохранено файлов: 1 из 3; ошибки (2): b.mp3 (занят); c.mp3 (нет места)");
        QTest::newRow("stopped") << 1781 << 3000 << true << QStringList()
                                 << QStringLiteral("Отменено: записано 1781 из 3000");
        QTest::newRow("stopped after a failure")
            << 0 << 2 << true << QStringList{"a.mp3 (занят)"}
            << QStringLiteral("Отменено: записано 0 из 2; ошибки (1): a.mp3 (занят)");
    }

    void statusLineText()
    {
        QFETCH(int, count);
        QFETCH(int, total);
        QFETCH(bool, stopped);
        QFETCH(QStringList, failures);
        QFETCH(QString, text);
        TOutcome outcome(QStringLiteral("Сохранено файлов"), QStringLiteral("записано"));
        outcome.Count = count;
        outcome.Total = total;
        outcome.Stopped = stopped;
        outcome.Failures = failures;
        QCOMPARE(OutcomeText(outcome), text);
    }

    // A save said nothing when it ended; one cancelled half-way wrote some of the files and did not say so.
    void statusLineTellsHowASaveAndACancelledSaveEnded()
    {
        QTemporaryDir dir;
        // Enough files that the save is still running when it first lets events through.
        const int kFiles = 300;
        QVERIFY(MakeMp3(dir.filePath(QStringLiteral("000.mp3")), QStringLiteral("old"), QStringLiteral("a"),
                        QStringLiteral("b")));
        for (int i = 1; i < kFiles; ++i)
            QVERIFY(QFile::copy(dir.filePath(QStringLiteral("000.mp3")),
                                dir.filePath(QStringLiteral("%1.mp3").arg(i, 3, 10, QLatin1Char('0')))));
        TMessageCatcher catcher;
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), dir.path());
        TMainWindow w(ini);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        TSongListView* list = w.LocalFilesPage->lvSongs;
        QTRY_COMPARE(list->Model()->Count(), kFiles);
        QVERIFY(w.StatusLineText().isEmpty());
        const auto saveTitle = [&](const QString& title, bool cancel) {
            list->setFocus();
            QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
            // Several songs: the field is written once ticked.
            if (!w.Editor->Title->CheckBox()->isChecked())
                QTest::mouseClick(w.Editor->Title->CheckBox(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
            QLineEdit* edit = w.Editor->Title->Edit();
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, title);
            // "Отмена" at the first moment the save lets events through.
            if (cancel)
                QTimer::singleShot(0, [] {
                    if (TProgress* progress = TProgress::Current())
                        progress->CancelClick();
                });
            QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        };
        const auto withTitle = [&](const QString& title) {
            int n = 0;
            for (int i = 0; i < kFiles; ++i) {
                TSong song;
                ReadSong(dir.filePath(QStringLiteral("%1.mp3").arg(i, 3, 10, QLatin1Char('0'))), song);
                n += song.Title == title;
            }
            return n;
        };
        saveTitle(QStringLiteral("first"), false);
        QCOMPARE(withTitle(QStringLiteral("first")), kFiles);
        QCOMPARE(w.StatusLineText(), QStringLiteral("Сохранено файлов: %1").arg(kFiles));
        // Selecting other songs is no action: the line stays.
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(w.StatusLineText(), QStringLiteral("Сохранено файлов: %1").arg(kFiles));

        saveTitle(QStringLiteral("second"), true);
        const int written = withTitle(QStringLiteral("second"));
        QVERIFY2(written < kFiles, qPrintable(w.StatusLineText()));
        QCOMPARE(w.StatusLineText(), QStringLiteral("Отменено: записано %1 из %2").arg(written).arg(kFiles));
        QVERIFY(catcher.Boxes.isEmpty());
    }

    void ctrlZTakesBackTheLastChangeOutsideTextFields()
    {
        QTemporaryDir dir;
        TUndoSettings undo;
        undo.Folder = dir.filePath(QStringLiteral("Undo"));
        SetUndoSettings(undo);
        const QString file = dir.filePath(QStringLiteral("song.bin"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1000, 'o'));
        }
        {
            TUndoBatch batch(QStringLiteral("Сохранение тегов"));
            TFileEdit edit(file);
            QVERIFY(edit.Open() && edit.WriteAt(0, "new") && edit.Commit());
        }
        const auto content = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QStringList questions;
        SetQuestionHook([&](const QString&, const QString& text) {
            questions << text;
            return true;
        });
        TMessageCatcher catcher;
        TIniDocument ini;
        PointAtEmptyFolder(ini);
        TMainWindow w(ini);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));

        auto* field = w.findChild<QLineEdit*>();
        QVERIFY(field);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(questions.isEmpty());
        QCOMPARE(content().left(3), QByteArray("new"));

        TSongListView* list = w.LocalFilesPage->ListView();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(questions.size(), 1);
        QVERIFY(questions[0].contains(QStringLiteral("«Сохранение тегов»")));
        QCOMPARE(content(), QByteArray(1000, 'o'));
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Text, QStringLiteral("Восстановлено файлов и папок: 1."));
        QCOMPARE(w.StatusLineText(), QStringLiteral("Восстановлено файлов и папок: 1"));

        TUndoLogDialog log({});
        QCOMPARE(log.List->topLevelItemCount(), 2);
        QCOMPARE(log.List->topLevelItem(0)->text(1), QStringLiteral("Отмена: Сохранение тегов"));
        QCOMPARE(log.List->topLevelItem(1)->text(3), QStringLiteral("отменено"));
        QVERIFY(log.bUndo->isEnabled());   // the undo itself can be taken back
        log.List->setCurrentItem(log.List->topLevelItem(1));
        QVERIFY(!log.bUndo->isEnabled());

        // Nothing left: the window says so and asks nothing.
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(questions.size(), 1);
        QCOMPARE(catcher.Boxes.size(), 2);
        QCOMPARE(catcher.Boxes[1].Text, QStringLiteral("Нет изменений, которые можно отменить."));
        SetQuestionHook(nullptr);
        SetUndoSettings(TUndoSettings());
    }
};

int main(int argc, char* argv[])
{
    TLyrevaneApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_main_window.moc"
