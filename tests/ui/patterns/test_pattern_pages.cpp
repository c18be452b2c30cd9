// The pages "Имя файла в тег" and "Имя файла" driven as a user drives them in the window: a mask typed,
// the preview in the song list, the action button, and the files on disk read back afterwards.
#include "metadata/SongIO.h"
#include "patterns/ReplaceRules.h"
#include "platform/IniDocument.h"
#include "platform/UndoJournal.h"
#include "ui/window/Application.h"
#include "ui/window/SharedMenus.h"
#include "ui/patterns/ImportFilePanel.h"
#include "ui/window/InputBox.h"
#include "ui/browser/LocalFilesPage.h"
#include "ui/editor/CheckEdit.h"
#include "ui/editor/Editor.h"
#include "ui/window/MainWindow.h"
#include "ui/patterns/MaskFilePanel.h"
#include "ui/patterns/RegRepPanel.h"
#include "ui/patterns/RenameDirDialog.h"
#include "ui/patterns/RenameGeneratorPage.h"
#include "ui/patterns/ReportDialog.h"
#include "ui/patterns/TagGeneratorPage.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace ui_test;

namespace {

QString Path(const QTemporaryDir& dir, const QString& name) { return dir.path() + QLatin1Char('/') + name; }

QByteArray ReadFileBytes(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TSong ReadBack(const QString& file)
{
    TSong song;
    if (!ReadSong(file, song))
        qWarning("cannot read %s", qPrintable(file));
    return song;
}

void TypeMask(TMaskFilePanel* mask, const QString& text)
{
    mask->Combo->lineEdit()->clear();
    QTest::keyClicks(mask->Combo->lineEdit(), text);
}

QStringList Captions(const TSongListView* list)
{
    QStringList captions;
    for (int i = 0; i < list->Model()->Count(); ++i)
        captions << list->Model()->Row(i).Caption;
    return captions;
}

int RowOf(const TSongListView* list, const QString& caption)
{
    for (int i = 0; i < list->Model()->Count(); ++i)
        if (list->Model()->Row(i).Caption == caption)
            return i;
    return -1;
}

QStringList SetNames(const TRegRepPanel* panel)
{
    QStringList names;
    for (int i = 0; i < panel->lbSets->count(); ++i)
        names << panel->lbSets->item(i)->text();
    return names;
}

// Answers every input box and question of the window while it lives.
struct TAnswers {
    QStringList Inputs;
    bool Yes = true;
    QStringList Asked;
    TAnswers()
    {
        SetInputHook([this](const QString& caption, const QString& prompt, QString& value) {
            Asked << caption + QLatin1Char('|') + prompt;
            if (Inputs.isEmpty())
                return false;
            value = Inputs.takeFirst();
            return true;
        });
        SetQuestionHook([this](const QString& caption, const QString& text) {
            Asked << caption + QLatin1Char('|') + text;
            return Yes;
        });
    }
    ~TAnswers()
    {
        SetInputHook(nullptr);
        SetQuestionHook(nullptr);
    }
};

}   // namespace

class TestPatternPages : public QObject {
    Q_OBJECT
private:
    QTemporaryDir FHome;

    // A window listing Folder, its songs selected by row, on operation page Page.
    static void Open(TMainWindow& w, const QString& folder, int count, const QVector<int>& selected, int page)
    {
        w.show();
        QTRY_COMPARE(w.LocalFilesPage->lvSongs->Model()->Count(), count);
        w.OperationPages->setCurrentIndex(page);
        w.LocalFilesPage->lvSongs->SelectRows(selected);
        Q_UNUSED(folder);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", FHome.path().toUtf8());
        InitSongFormats();
        SetSharedMenus(new TSharedMenus(this));
    }

    void tagsFromFileNamesPreviewThenSave()
    {
        QTemporaryDir folder;
        const QStringList names = {"01 - Ann - First.mp3", "02 - Bob - second song.mp3", "03 - Cid - Third.mp3"};
        for (const QString& name : names)
            QVERIFY(MakeMp3(Path(folder, name), QStringLiteral("old title"), QStringLiteral("old artist"),
                            QStringLiteral("Old Album")));
        ReplaceTextFile().WriteString(QStringLiteral("song в track"), QStringLiteral("song"), QStringLiteral("track"));
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        Open(w, folder.path(), 3, {0, 1}, 1);
        TSongListView* list = w.LocalFilesPage->lvSongs;
        TTagGeneratorPage* page = w.TagGeneratorPage;
        QCOMPARE(w.OperationPages->widget(1), page);
        QCOMPARE(w.bSaveOrRename->text(), QStringLiteral("Сохранить"));

        // The rule set is offered on both pages at once; ticking it and a case apply to the mask's fields only.
        w.ReplaceRulesChanged();
        QVERIFY(SetNames(page->frRegRep).contains(QStringLiteral("song в track")));
        QVERIFY(SetNames(w.RenameGeneratorPage->frRegRep).contains(QStringLiteral("song в track")));
        page->frRegRep->SetChecked(QStringLiteral("song в track"), true);
        page->frRegRep->CaseButtons[4]->click();
        TypeMask(page->frFileNameMask, QStringLiteral("<track> - <artist> - <title>"));

        QCOMPARE(list->Model()->Row(0).Sub[0], QStringLiteral("01"));
        QCOMPARE(list->Model()->Row(0).Sub[2], QStringLiteral("Ann"));
        QCOMPARE(list->Model()->Row(1).Sub[1], QStringLiteral("Second Track"));
        QCOMPARE(list->Model()->Row(1).Sub[3], QStringLiteral("Old Album"));
        QCOMPARE(list->Model()->Row(2).Sub[1], QStringLiteral("old title"));   // not selected
        QCOMPARE(list->Model()->Row(0).Caption, names[0]);

        TMessageCatcher catcher;
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        QVERIFY(catcher.Boxes.isEmpty());
        QCOMPARE(w.StatusLineText(), QStringLiteral("Сохранено файлов: 2"));
        const TSong first = ReadBack(Path(folder, names[0]));
        QCOMPARE(first.Track, QStringLiteral("01"));
        QCOMPARE(first.Artist, QStringLiteral("Ann"));
        QCOMPARE(first.Title, QStringLiteral("First"));
        QCOMPARE(first.Album, QStringLiteral("Old Album"));
        QCOMPARE(ReadBack(Path(folder, names[1])).Title, QStringLiteral("Second Track"));
        QCOMPARE(ReadBack(Path(folder, names[2])).Title, QStringLiteral("old title"));
        QCOMPARE(w.LocalFilesPage->SongsFromDir[1].Artist, QStringLiteral("Bob"));
        ReplaceTextFile().EraseSection(QStringLiteral("song в track"));
        w.ReplaceRulesChanged();
        QVERIFY(page->frRegRep->lbSets->count() == 0);
        QVERIFY(page->Logic().Rules().Checked().isEmpty());
    }

    // A rule change previewed the songs the pages held last into the list showing another folder's songs,
    // even while the editor was the page showing.
    void ruleChangeAfterAnotherFolderPreviewsOnlyTheSongsShownNow()
    {
        QTemporaryDir first, second;
        QVERIFY(MakeMp3(Path(first, QStringLiteral("01 - Ann - First.mp3")), QStringLiteral("a title"),
                        QStringLiteral("a artist"), QStringLiteral("A")));
        QVERIFY(MakeMp3(Path(second, QStringLiteral("07 - Zed - Other.mp3")), QStringLiteral("b title"),
                        QStringLiteral("b artist"), QStringLiteral("B")));
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), first.path());
        TMainWindow w(ini);
        Open(w, first.path(), 1, {0}, 1);
        TSongListView* list = w.LocalFilesPage->lvSongs;
        TypeMask(w.TagGeneratorPage->frFileNameMask, QStringLiteral("<track> - <artist> - <title>"));
        QCOMPARE(list->Model()->Row(0).Sub[1], QStringLiteral("First"));

        const auto clickRow = [list](int row) {
            const QRect rect = list->visualRect(list->model()->index(row, 1));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        };
        const auto ruleChanged = [&w] {
            ReplaceTextFile().WriteString(QStringLiteral("set"), QStringLiteral("x"), QStringLiteral("y"));
            w.ReplaceRulesChanged();
            ReplaceTextFile().EraseSection(QStringLiteral("set"));
            w.ReplaceRulesChanged();
        };
        // The editor showing: its list keeps the file's own tags.
        QTest::mouseClick(w.OperationPages->tabBar(), Qt::LeftButton, Qt::NoModifier,
                          w.OperationPages->tabBar()->tabRect(0).center());
        QCOMPARE(w.OperationPages->currentIndex(), 0);
        w.LocalFilesPage->SetPath(second.path());
        QTRY_COMPARE(Captions(list), QStringList{QStringLiteral("07 - Zed - Other.mp3")});
        clickRow(0);
        QCOMPARE(w.Editor->Title->Text(), QStringLiteral("b title"));
        ruleChanged();
        QCOMPARE(list->Model()->Row(0).Sub[1], QStringLiteral("b title"));
        QCOMPARE(list->Model()->Row(0).Sub[2], QStringLiteral("b artist"));
        QCOMPARE(list->Model()->Row(0).Caption, QStringLiteral("07 - Zed - Other.mp3"));

        // The page showing again previews the songs of this folder, and so does the next rule change.
        QTest::mouseClick(w.OperationPages->tabBar(), Qt::LeftButton, Qt::NoModifier,
                          w.OperationPages->tabBar()->tabRect(1).center());
        QCOMPARE(list->Model()->Row(0).Sub[1], QStringLiteral("Other"));
        ruleChanged();
        QCOMPARE(list->Model()->Row(0).Sub[1], QStringLiteral("Other"));
        QCOMPARE(list->Model()->Row(0).Sub[2], QStringLiteral("Zed"));
    }

    void tagSaveOfAVanishedFileShowsOneBoxAndSavesTheRest()
    {
        QTemporaryDir folder;
        for (const char* name : {"Ann - One.mp3", "Bob - Two.mp3"})
            QVERIFY(MakeMp3(Path(folder, name), QStringLiteral("t"), QStringLiteral("a"), QStringLiteral("b")));
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        Open(w, folder.path(), 2, {0, 1}, 1);
        TypeMask(w.TagGeneratorPage->frFileNameMask, QStringLiteral("<artist> - <title>"));
        QVERIFY(QFile::remove(Path(folder, QStringLiteral("Ann - One.mp3"))));
        TMessageCatcher catcher;
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Caption, QStringLiteral("Ошибка"));
        QVERIFY(catcher.Boxes[0].Text.startsWith(QStringLiteral("Не удалось сохранить \nAnn - One.mp3")));
        QCOMPARE(ReadBack(Path(folder, QStringLiteral("Bob - Two.mp3"))).Artist, QStringLiteral("Bob"));
        QCOMPARE(w.LocalFilesPage->SongsFromDir[0].Artist, QStringLiteral("a"));   // kept its old values
        QCOMPARE(w.LocalFilesPage->SongsFromDir[1].Artist, QStringLiteral("Bob"));
    }

    void importPageTakesLinesInTurnAndRereadsAnEditedFile()
    {
        QTemporaryDir folder;
        for (const char* name : {"a.mp3", "b.mp3", "Cid - Gamma.mp3"})
            QVERIFY(MakeMp3(Path(folder, name), QStringLiteral("t"), QStringLiteral("a"), QStringLiteral("b")));
        const QString text = Path(folder, QStringLiteral("lines.txt"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Ann - Alpha.part two\r\nBob - Beta\r\n");
        file.close();
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        Open(w, folder.path(), 3, {0, 1, 2}, 1);
        TTagGeneratorPage* page = w.TagGeneratorPage;
        TSongListView* list = w.LocalFilesPage->lvSongs;
        page->PageButtons[2]->click();
        QCOMPARE(page->Page(), tpImport);
        QVERIFY(!page->frImport->bEdit->isEnabled());
        QVERIFY(page->frImport->OpenFile(text));
        QVERIFY(page->frImport->bEdit->isEnabled());
        TypeMask(page->frImportMask, QStringLiteral("<artist> - <title>"));
        QCOMPARE(list->Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Текстовый файл lines.txt"));
        QCOMPARE(list->Model()->Row(0).Caption, QStringLiteral("Ann - Alpha.part two"));
        QCOMPARE(list->Model()->Row(0).Sub[1], QStringLiteral("Alpha"));   // a dot cuts the line
        QCOMPARE(list->Model()->Row(1).Sub[2], QStringLiteral("Bob"));
        // Beyond the last line the file name is parsed.
        QCOMPARE(list->Model()->Row(2).Caption, QStringLiteral("Cid - Gamma.mp3"));
        QCOMPARE(list->Model()->Row(2).Sub[1], QStringLiteral("Gamma"));

        // "Изменить": the user adds a line in the editor and lets the page read the file again.
        TAnswers answers;
        TImportFilePanel::OpenInEditor = [](const QString& name) {
            QFile f(name);
            if (f.open(QIODevice::Append))
                f.write("Dee - Delta\r\n");
        };
        page->frImport->bEdit->click();
        TImportFilePanel::OpenInEditor = nullptr;
        QCOMPARE(answers.Asked.size(), 1);
        QCOMPARE(list->Model()->Row(2).Sub[2], QStringLiteral("Dee"));

        // Back on the file-name page the list shows the plain captions again.
        page->PageButtons[0]->click();
        QCOMPARE(list->Model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Имя"));
        QCOMPARE(list->Model()->Row(0).Caption, QStringLiteral("a.mp3"));
    }

    void playerSongsAreNotOfferedTheFileNamePage()
    {
        TTagGeneratorPage page;
        page.SetInterfaceMode(imIPod);
        QVERIFY(!page.PageButtons[2]->isVisibleTo(&page));
        QCOMPARE(page.PageButtons[0]->text(), QStringLiteral("Из тега"));
        QCOMPARE(page.Page(), tpFromTag);
        page.PageButtons[1]->click();
        QCOMPARE(page.Page(), tpImport);
        page.SetInterfaceMode(imFiles);
        QCOMPARE(page.PageButtons[0]->text(), QStringLiteral("Имя файла"));
        QCOMPARE(page.Page(), tpFileName);
    }

    void renamePreviewThenRenameFollowsTheCueSheet()
    {
        QTemporaryDir folder;
        QVERIFY(MakeMp3(Path(folder, QStringLiteral("a.MP3")), QStringLiteral("One: Intro"), QStringLiteral("X"),
                        QStringLiteral("Y"), 1.0, {QStringLiteral("--tn"), QStringLiteral("1")}));
        QVERIFY(MakeMp3(Path(folder, QStringLiteral("b.mp3")), QStringLiteral("Two"), QStringLiteral("X"),
                        QStringLiteral("Y"), 1.0, {QStringLiteral("--tn"), QStringLiteral("2")}));
        QFile cue(Path(folder, QStringLiteral("album.cue")));
        QVERIFY(cue.open(QIODevice::WriteOnly));
        cue.write("FILE \"a.MP3\" MP3\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                  "FILE \"b.mp3\" MP3\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n");
        cue.close();
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        // The cue sheet is listed first, then the two songs.
        Open(w, folder.path(), 3, {1, 2}, 2);
        TSongListView* list = w.LocalFilesPage->lvSongs;
        TRenameGeneratorPage* page = w.RenameGeneratorPage;
        QCOMPARE(w.bSaveOrRename->text(), QStringLiteral("Переименовать"));
        TypeMask(page->frMaskFile, QStringLiteral("<track> <title>"));
        QCOMPARE(Captions(list).mid(1), (QStringList{"01 One_ Intro.mp3", "02 Two.mp3"}));
        page->TrackButtons[2]->click();
        QCOMPARE(list->Model()->Row(2).Caption, QStringLiteral("002 Two.mp3"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("FrmNmTrk"), 0), 3);
        page->TrackButtons[1]->click();

        TMessageCatcher catcher;
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        QVERIFY(catcher.Boxes.isEmpty());
        QCOMPARE(
            QDir(folder.path()).entryList({QStringLiteral("*.mp3"), QStringLiteral("*.MP3")}, QDir::Files, QDir::Name),
            (QStringList{"01 One_ Intro.mp3", "02 Two.mp3"}));
        QCOMPARE(w.LocalFilesPage->SongsFromDir[0].FileName, Path(folder, QStringLiteral("01 One_ Intro.mp3")));
        QFile sheet(Path(folder, QStringLiteral("album.cue")));
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        const QByteArray sheetText = sheet.readAll();
        QVERIFY(sheetText.contains("FILE \"01 One_ Intro.mp3\" MP3"));
        QVERIFY(sheetText.contains("FILE \"02 Two.mp3\" MP3"));
        QCOMPARE(ReadBack(Path(folder, QStringLiteral("02 Two.mp3"))).Title, QStringLiteral("Two"));
    }

    // The sheet was edited outside the rename's undo batch: after "Отменить последнее изменение" the files had
    // their old names and the sheet named the new ones.
    void renameUndoneTakesTheCueSheetBackWithTheFiles()
    {
        QTemporaryDir folder, journal;
        TUndoSettings undo;
        undo.Folder = journal.path();
        SetUndoSettings(undo);
        QVERIFY(MakeMp3(Path(folder, QStringLiteral("a.mp3")), QStringLiteral("One"), QStringLiteral("X"),
                        QStringLiteral("Y"), 1.0, {QStringLiteral("--tn"), QStringLiteral("1")}));
        QVERIFY(MakeMp3(Path(folder, QStringLiteral("b.mp3")), QStringLiteral("Two"), QStringLiteral("X"),
                        QStringLiteral("Y"), 1.0, {QStringLiteral("--tn"), QStringLiteral("2")}));
        const QByteArray sheet = "FILE \"a.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                 "FILE \"b.mp3\" MP3\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
        QFile cue(Path(folder, QStringLiteral("album.cue")));
        QVERIFY(cue.open(QIODevice::WriteOnly) && cue.write(sheet) == sheet.size());
        cue.close();
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        Open(w, folder.path(), 3, {1, 2}, 2);
        TypeMask(w.RenameGeneratorPage->frMaskFile, QStringLiteral("<title>"));
        TMessageCatcher catcher;
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        QVERIFY(catcher.Boxes.isEmpty());
        QVERIFY(QFileInfo::exists(Path(folder, QStringLiteral("One.mp3"))));
        QVERIFY(ReadFileBytes(Path(folder, QStringLiteral("album.cue"))).contains("FILE \"One.mp3\" MP3"));

        TAnswers answers;
        SharedMenus()->MenuUndoLast->trigger();
        QCOMPARE(answers.Asked.size(), 1);
        QVERIFY(answers.Asked[0].contains(QStringLiteral("Файлов и папок: 3.")));
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Text, QStringLiteral("Восстановлено файлов и папок: 3."));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{"a.mp3", "album.cue", "b.mp3"}));
        QCOMPARE(ReadFileBytes(Path(folder, QStringLiteral("album.cue"))), sheet);
        SetUndoSettings(TUndoSettings());
    }

    void renameOntoATakenNameFailsForThatFileOnly()
    {
        QTemporaryDir folder;
        QVERIFY(MakeMp3(Path(folder, QStringLiteral("a.mp3")), QStringLiteral("Alpha"), QStringLiteral("X"),
                        QStringLiteral("Y")));
        QVERIFY(MakeMp3(Path(folder, QStringLiteral("b.mp3")), QStringLiteral("Beta"), QStringLiteral("X"),
                        QStringLiteral("Y")));
        QFile taken(Path(folder, QStringLiteral("Beta.mp3")));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.write("keep me");
        taken.close();
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        Open(w, folder.path(), 3, {}, 2);
        TSongListView* list = w.LocalFilesPage->lvSongs;
        const int rowA = RowOf(list, QStringLiteral("a.mp3"));
        const int rowB = RowOf(list, QStringLiteral("b.mp3"));
        QVERIFY(rowA >= 0 && rowB >= 0);
        list->SelectRows({rowA, rowB});
        TypeMask(w.RenameGeneratorPage->frMaskFile, QStringLiteral("<title>"));
        TMessageCatcher catcher;
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Text,
                 QStringLiteral("Не удалось переименовать \nb.mp3 (Файл с таким именем уже существует)"));
        QCOMPARE(w.StatusLineText(), QStringLiteral("Переименовано файлов: 1 из 2; ошибки (1): b.mp3 (Файл с таким "
                                                    "именем уже существует)"));
        QVERIFY(QFile::exists(Path(folder, QStringLiteral("Alpha.mp3"))));
        QVERIFY(QFile::exists(Path(folder, QStringLiteral("b.mp3"))));
        QVERIFY(taken.open(QIODevice::ReadOnly));
        QCOMPARE(taken.readAll(), QByteArray("keep me"));
        QCOMPARE(w.LocalFilesPage->SongsFromDir[list->Model()->Row(rowB).Data - 1].FileName,
                 Path(folder, QStringLiteral("b.mp3")));
    }

    void renameToolBarReplacesCutsAndAsksForTheSymbol()
    {
        TIniDocument ini;
        TRenameGeneratorPage page(&ini);
        TSongListView list;
        TSongs songs;
        TSong song = MemorySong(QStringLiteral("x.mp3"), 1, QStringLiteral("128"));
        song.Artist = QStringLiteral("AC/DC");
        song.Title = QStringLiteral("Back in Black");
        FillView(list, songs, {song});
        list.SelectRows({0});
        page.ReadFiles(&list, songs);
        TypeMask(page.frMaskFile, QStringLiteral("<artist>\\<title>"));
        QCOMPARE(list.Model()->Row(0).Caption, QStringLiteral("AC_DC_Back in Black.mp3"));

        TAnswers answers;
        TMessageCatcher catcher;
        answers.Inputs = {QStringLiteral("?"), QStringLiteral("-")};
        page.NotAdmissibleSymbolsClick();   // refused: the symbol stays
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Text, QStringLiteral("Введен не допустимый символ. Будет присвоен символ \"_\""));
        page.NotAdmissibleSymbolsClick();
        QCOMPARE(list.Model()->Row(0).Caption, QStringLiteral("AC-DC-Back in Black.mp3"));
        QCOMPARE(ini.ReadString(QStringLiteral("Main"), QStringLiteral("RSymbol")), QStringLiteral("-"));
        QVERIFY(answers.Asked[0].startsWith(QStringLiteral("Заменять|Заменять недопустимые символы")));

        QVERIFY(!page.seCutLength->isEnabled());
        page.tbCutFileName->click();
        QVERIFY(page.seCutLength->isEnabled());
        // Cut before the extension is added, trimmed after the cut.
        page.seCutLength->setValue(11);
        QCOMPARE(list.Model()->Row(0).Caption, QStringLiteral("AC-DC-Back.mp3"));
    }

    // A new reference given on the rename page was written back to the old one by the next tag save,
    // because the loaded sheet still held the old reference.
    void cueSheetReferenceRenamedThenTagsSavedKeepsTheNewReference()
    {
        QTemporaryDir folder;
        QVERIFY(MakeMp3(Path(folder, QStringLiteral("album.mp3")), QStringLiteral("t"), QStringLiteral("a"),
                        QStringLiteral("b"), 2.0));
        const QString cuePath = Path(folder, QStringLiteral("album.cue"));
        QFile cue(cuePath);
        QVERIFY(cue.open(QIODevice::WriteOnly));
        cue.write("PERFORMER \"Band\"\r\nTITLE \"Record\"\r\nFILE \"album.mp3\" MP3\r\n"
                  "  TRACK 01 AUDIO\r\n    TITLE \"One\"\r\n    INDEX 01 00:00:00\r\n"
                  "  TRACK 02 AUDIO\r\n    TITLE \"Two\"\r\n    INDEX 01 00:01:00\r\n");
        cue.close();
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), cuePath);
        TMainWindow w(ini);
        w.show();
        QTRY_COMPARE(w.LocalFilesPage->lvSongs->Model()->Count(), 2);
        QCOMPARE(w.InterfaceMode, imCUE);
        TSongListView* list = w.LocalFilesPage->lvSongs;

        // The rename page shows the sheet's references and rewrites the selected track's.
        w.OperationPages->setCurrentIndex(2);
        list->SelectRows({1});
        TRenameGeneratorPage* rename = w.RenameGeneratorPage;
        QVERIFY(rename->edCue->isEnabled());
        QCOMPARE(rename->edCue->text(), QStringLiteral("album.mp3"));
        QCOMPARE(Captions(list), (QStringList{"album.mp3", "album.mp3"}));
        rename->edCue->setText(QStringLiteral("<title>.mp3"));
        QCOMPARE(Captions(list), (QStringList{"album.mp3", "Two.mp3"}));
        TMessageCatcher catcher;
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        QVERIFY(catcher.Boxes.isEmpty());
        QCOMPARE(w.LocalFilesPage->SongsFromDir[1].FileName, Path(folder, QStringLiteral("Two.mp3")));
        QVERIFY(ReadFileBytes(cuePath).contains("FILE \"Two.mp3\" MP3"));

        // Tags of the first track go into the sheet; the second track's reference stays.
        w.OperationPages->setCurrentIndex(1);
        list->SelectRows({0});
        w.TagGeneratorPage->PageButtons[1]->click();
        TypeMask(w.TagGeneratorPage->frTagString, QStringLiteral("Solo - <title>"));
        TypeMask(w.TagGeneratorPage->frTagMask, QStringLiteral("<artist> - <title>"));
        QCOMPARE(list->Model()->Row(0).Caption, QStringLiteral("Solo - One"));
        QCOMPARE(list->Model()->Row(0).Sub[0], QStringLiteral("1"));   // a sheet's track column stays
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        QVERIFY(catcher.Boxes.isEmpty());
        const QByteArray sheet = ReadFileBytes(cuePath);
        QVERIFY(sheet.contains("PERFORMER \"Solo\""));
        QVERIFY(sheet.contains("FILE \"Two.mp3\" MP3"));
        QVERIFY(sheet.contains("FILE \"album.mp3\" MP3"));
    }

    void browserButtonsOpenTheFolderRenameAndTheReportDesigner()
    {
        QTemporaryDir root;
        const QString folder = Path(root, QStringLiteral("incoming"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(MakeMp3(folder + QStringLiteral("/a.mp3"), QStringLiteral("Song"), QStringLiteral("Ann"),
                        QStringLiteral("First Album")));
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder);
        TMainWindow w(ini);
        Open(w, folder, 1, {}, 0);
        TLocalFilesPage* frame = w.LocalFilesPage;
        QVERIFY(!frame->tbRenameFolder->isEnabled());
        frame->lvSongs->SelectRows({0});
        QVERIFY(frame->tbRenameFolder->isEnabled());
        QVERIFY(frame->tbReport->isEnabled());
        QVERIFY(SharedMenus()->TransformTextEditor->isEnabled());   // "Редактор" of the text menu

        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<TRenameDirDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->frMaskFile->Combo->setEditText(QStringLiteral("<artist> - <album>"));
            dialog->bRename->click();
        });
        frame->tbRenameFolder->click();
        const QString renamed = Path(root, QStringLiteral("Ann - First Album"));
        QVERIFY(QFileInfo(renamed).isDir());
        QCOMPARE(w.StatusLineText(), QStringLiteral("Папка переименована: Ann - First Album"));
        QTRY_COMPARE(frame->Path(), renamed);
        QTRY_COMPARE(frame->lvSongs->Model()->Count(), 1);

        frame->lvSongs->SelectRows({0});
        QString shown;
        QTimer::singleShot(0, [&shown] {
            auto* designer = qobject_cast<TReportDialog*>(QApplication::activeModalWidget());
            QVERIFY(designer);
            designer->mBody->setPlainText(QStringLiteral("<artist>: <title>"));
            shown = designer->ResultText();
            designer->reject();
        });
        frame->tbReport->click();
        QCOMPARE(shown, QStringLiteral("Ann: Song"));
        QDir::setCurrent(FHome.path());
    }

    void renameImportTakesTheLinesOfSelectedRowsInTurn()
    {
        QTemporaryDir dir;
        const QString text = Path(dir, QStringLiteral("names.txt"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\xEF\xBB\xBFПервая: песня\n");
        file.close();
        TIniDocument ini;
        TRenameGeneratorPage page(&ini);
        TSongListView list;
        TSongs songs;
        FillView(list, songs,
                 {MemorySong(QStringLiteral("a.Mp3"), 1, QStringLiteral("128")),
                  MemorySong(QStringLiteral("b.mp3"), 1, QStringLiteral("128")),
                  MemorySong(QStringLiteral("c.mp3"), 1, QStringLiteral("128"))});
        list.SelectRows({0, 2});
        page.ReadFiles(&list, songs);
        page.PageButtons[1]->click();
        QVERIFY(page.frImport->OpenFile(text));
        QCOMPARE(Captions(&list), (QStringList{"Первая_ песня.mp3", "b.mp3", "c.mp3"}));
    }

    void maskBoxKeepsSharedPresetsAndInsertsTokensAtTheCaret()
    {
        TIniDocument ini;
        TMaskFilePanel box(QStringLiteral("Маска файла"), &ini);
        TMaskFilePanel other(QStringLiteral("Маска папки"), &ini);
        QVERIFY(!box.bSave->isEnabled() && !box.bDelete->isEnabled() && !box.bClear->isEnabled());
        TypeMask(&box, QStringLiteral("<artist> - X"));
        QVERIFY(box.bSave->isEnabled() && box.bDelete->isEnabled() && box.bClear->isEnabled());
        // The token replaces the selected "X".
        box.Combo->lineEdit()->setSelection(11, 1);
        box.TokenButtons[1]->click();
        QCOMPARE(box.Text(), QStringLiteral("<artist> - <title>"));
        box.bSave->click();
        QCOMPARE(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Masks")),
                 QStringLiteral("\"<artist> - <title>\""));
        other.LoadPresets();
        QCOMPARE(other.Combo->count(), 1);
        QCOMPARE(other.Combo->itemText(0), QStringLiteral("<artist> - <title>"));
        box.bDelete->click();
        QVERIFY(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Masks")).isEmpty());
        QSignalSpy changed(&box, &TMaskFilePanel::Changed);
        box.bClear->click();
        QCOMPARE(box.Text(), QString());
        QCOMPARE(changed.size(), 1);
        QVERIFY(!box.bSave->isEnabled());
    }
};

int main(int argc, char* argv[])
{
    TLyrevaneApplication app(argc, argv);
    TestPatternPages test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_pattern_pages.moc"
