// The dialogs of the pattern tools used as a user uses them: folder renaming, the report designer and the
// browser's report menu, the rule editor, track numbering and the own genres.
#include "metadata/SongIO.h"
#include "patterns/ReplaceRules.h"
#include "platform/IniDocument.h"
#include "shell/Settings.h"
#include "ui/window/Application.h"
#include "ui/window/SharedMenus.h"
#include "ui/editor/GenreDialog.h"
#include "ui/window/InputBox.h"
#include "ui/patterns/MaskFilePanel.h"
#include "ui/patterns/RegRepPanel.h"
#include "ui/patterns/RenameDirDialog.h"
#include "ui/patterns/ReplaceTextDialog.h"
#include "ui/patterns/ReportDialog.h"
#include "ui/editor/TrackNumberDialog.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

using namespace ui_test;

namespace {

// Answers every input box and question while it lives.
struct TAnswers {
    QStringList Inputs;
    bool Yes = true;
    QStringList Asked;
    TAnswers()
    {
        SetInputHook([this](const QString& caption, const QString& prompt, QString& value) {
            Asked << caption + QLatin1Char('|') + prompt + QLatin1Char('|') + value;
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

void SetEditor(QPlainTextEdit* editor, const QString& text) { editor->setPlainText(text); }

QString ReadText(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}   // namespace

class TestPatternDialogs : public QObject {
    Q_OBJECT
private:
    QTemporaryDir FHome;

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", FHome.path().toUtf8());
        InitSongFormats();
        SetSharedMenus(new TSharedMenus(this));
    }

    void renameDirProposesEndsAndRenames()
    {
        QTemporaryDir root;
        const QString folder = root.path() + QStringLiteral("/album");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(root.path() + QStringLiteral("/Taken")));
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("MaskDir"), QStringLiteral("<artist>\\<year>"));
        TSong song;
        song.Artist = QStringLiteral("AC/DC");
        song.Year = QStringLiteral("1980");
        TRenameDirDialog dialog(folder + QLatin1Char('/'), song, &ini);
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Имя папки"));
        QCOMPARE(dialog.edNewName->text(), QStringLiteral("AC_DC_1980"));   // never nested folders

        // One ending at a time; "Убрать" takes it away.
        const QList<QAction*> endings = dialog.pmEndings->actions();
        QCOMPARE(endings.size(), 10);
        QCOMPARE(endings.last()->text(), QStringLiteral("Убрать"));
        endings[7]->trigger();   // [Live]
        endings[2]->trigger();   // [EP]
        QCOMPARE(dialog.edNewName->text(), QStringLiteral("AC_DC_1980 [EP]"));
        endings.last()->trigger();
        QCOMPARE(dialog.edNewName->text(), QStringLiteral("AC_DC_1980"));

        // A typed ":" becomes the replacement symbol at once.
        dialog.edNewName->setFocus();
        dialog.edNewName->end(false);
        QTest::keyClicks(dialog.edNewName, QStringLiteral(":x"));
        QCOMPARE(dialog.edNewName->text(), QStringLiteral("AC_DC_1980_x"));

        // Clearing the mask leaves nothing to rename.
        dialog.frMaskFile->bClear->click();
        QVERIFY(!dialog.bRename->isEnabled());

        // A taken name: one box, the dialog stays, the folder keeps its name.
        dialog.frMaskFile->Combo->setEditText(QStringLiteral("Taken"));
        TMessageCatcher catcher;
        dialog.bRename->click();
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Text, QStringLiteral("Ошибка Файл с таким именем уже существует"));
        QVERIFY(dialog.isVisible());
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(ini.ReadString(QStringLiteral("Main"), QStringLiteral("MaskDir")).contains(QStringLiteral("<artist>")));

        dialog.frMaskFile->Combo->setEditText(QStringLiteral("<year> - Back"));
        dialog.bRename->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(QFileInfo(root.path() + QStringLiteral("/1980 - Back")).isDir());
        QVERIFY(!QFileInfo(folder).exists());
        QCOMPARE(dialog.Folder(), root.path() + QStringLiteral("/1980 - Back/"));
        QCOMPARE(ini.ReadString(QStringLiteral("Main"), QStringLiteral("MaskDir")), QStringLiteral("<year> - Back"));
        QDir::setCurrent(FHome.path());
    }

    // The dialog took the folder as given ("album/" from the folder it runs in) and the browser's song even when its
    // file did not read: an empty 01.mp3 named the folder "-".
    void renameDirResolvesTheFolderAndTakesTheFirstSongThatReads()
    {
        QTemporaryDir root;
        const QString real = QFileInfo(root.path()).canonicalFilePath();
        const QString folder = real + QStringLiteral("/album");
        QVERIFY(QDir().mkpath(folder));
        QFile empty(folder + QStringLiteral("/01.mp3"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        QVERIFY(MakeMp3(folder + QStringLiteral("/02.mp3"), QStringLiteral("Two"), QStringLiteral("Ann"),
                        QStringLiteral("First Album")));
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("MaskDir"), QStringLiteral("<artist> - <album>"));
        TSong unread;
        unread.FileName = folder + QStringLiteral("/01.mp3");
        const QString previous = QDir::currentPath();
        QDir::setCurrent(real);
        TRenameDirDialog dialog(QStringLiteral("album/"), unread, &ini);
        QDir::setCurrent(previous);
        QCOMPARE(dialog.edNewName->text(), QStringLiteral("Ann - First Album"));
        TMessageCatcher catcher;
        dialog.bRename->click();
        QVERIFY(catcher.Boxes.isEmpty());
        QCOMPARE(dialog.Folder(), real + QStringLiteral("/Ann - First Album/"));
        QVERIFY(QFileInfo(real + QStringLiteral("/Ann - First Album/02.mp3")).isFile());

        // A mask whose fields the song does not have: refused with the reason, the folder left as it is.
        TRenameDirDialog refused(real + QStringLiteral("/Ann - First Album"), TSong(), &ini);
        refused.show();
        refused.frMaskFile->Combo->setEditText(QStringLiteral("<year> - <genre>"));
        refused.bRename->click();
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Text, QStringLiteral("Ошибка поля маски пусты в тегах песни"));
        QVERIFY(refused.isVisible());
        QVERIFY(QFileInfo(real + QStringLiteral("/Ann - First Album")).isDir());
        QDir::setCurrent(FHome.path());
    }

    void reportDesignerBuildsManagesAndSavesTemplates()
    {
        TIniDocument templates;
        TSongs songs;
        TSong a = MemorySong(QStringLiteral("a.mp3"), 180, QStringLiteral("128"));
        a.Artist = QStringLiteral("Ann");
        a.Album = QStringLiteral("Live");
        TSong b = MemorySong(QStringLiteral("b.mp3"), 240, QStringLiteral("128"));
        b.Artist = QStringLiteral("Ann");
        b.Album = QStringLiteral("Live");
        songs.Append(a);
        songs.Append(b);
        TReportDialog designer(songs, AllSelected(songs), &templates);
        designer.show();
        QCOMPARE(designer.windowTitle(), QStringLiteral("Конструктор отчетов"));
        QVERIFY(!designer.tbDelete->isEnabled());

        TAnswers answers;
        answers.Inputs = {QStringLiteral("Список (m3u)")};
        designer.tbAdd->click();
        QCOMPARE(designer.TemplateName(), QStringLiteral("Список (m3u)"));
        QVERIFY(designer.tbDelete->isEnabled());
        QVERIFY(!designer.tbSave->isEnabled());
        SetEditor(designer.mHeader, QStringLiteral("<artist> - <album> (<count>)\n"));
        SetEditor(designer.mBody, QStringLiteral("<num>. <title>\n"));
        SetEditor(designer.mFooter, QStringLiteral("<durat>"));
        QCOMPARE(designer.ResultText(), QStringLiteral("Ann - Live (2)\n1. a.mp3\n2. b.mp3\n07:00"));
        QVERIFY(designer.tbSave->isEnabled());
        QVERIFY(designer.bSaveToFile->isEnabled());
        designer.tbSave->click();
        QVERIFY(!designer.tbSave->isEnabled());
        QCOMPARE(templates.ReadString(QStringLiteral("Список (m3u)"), QStringLiteral("Body")),
                 QStringLiteral("<num>. <title>\\r\\n"));

        // A name in use is refused; a rename keeps the texts.
        TMessageCatcher catcher;
        answers.Inputs = {QStringLiteral("Список (m3u)")};
        designer.tbAdd->click();
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Text, QStringLiteral("Шаблон с таким именем уже существует"));
        answers.Inputs = {QStringLiteral("Таблица (html)")};
        designer.tbRename->click();
        QCOMPARE(designer.TemplateName(), QStringLiteral("Таблица (html)"));
        QVERIFY(!templates.SectionExists(QStringLiteral("Список (m3u)")));
        QCOMPARE(designer.mBody->toPlainText(), QStringLiteral("<num>. <title>\n"));

        // The HTML view renders the text.
        SetEditor(designer.mHeader, QStringLiteral("<b><artist></b>"));
        designer.bHtml->click();
        QVERIFY(designer.wbResult->isVisible());
        QVERIFY(designer.wbResult->toPlainText().startsWith(QStringLiteral("Ann1. a.mp3")));
        designer.bText->click();
        QVERIFY(designer.mResult->isVisible());

        answers.Yes = true;
        designer.tbDelete->click();
        QVERIFY(templates.Sections().isEmpty());
        QVERIFY(designer.mBody->toPlainText().isEmpty());
        QVERIFY(!designer.tbDelete->isEnabled());
    }

    // A title "<b>R&B</b>" became markup in the HTML view and in saved pages.
    void reportValuesStayTextInTheHtmlViewAndInPages()
    {
        TIniDocument templates;
        TSongs songs;
        TSong song = MemorySong(QStringLiteral("a.mp3"), 60, QStringLiteral("128"));
        song.Title = QStringLiteral("<b>R&B</b>");
        songs.Append(song);
        TReportDialog designer(songs, AllSelected(songs), &templates);
        designer.show();
        SetEditor(designer.mBody, QStringLiteral("<i><title></i>"));
        QCOMPARE(designer.ResultText(), QStringLiteral("<i><b>R&B</b></i>"));   // a text report keeps the value
        designer.bHtml->click();
        QCOMPARE(designer.wbResult->toPlainText(), QStringLiteral("<b>R&B</b>"));
        QTemporaryDir dir;
        const QString page = dir.filePath(QStringLiteral("page.html"));
        QVERIFY(designer.SaveToFile(page));
        QCOMPARE(ReadText(page), QStringLiteral("<i>&lt;b&gt;R&amp;B&lt;/b&gt;</i>"));
    }

    // A report saved into another folder than the songs' got paths relative to the current folder.
    void savedReportsNameSongsRelativeToTheReportsFolder()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/music")));
        QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/out")));
        TSongs songs;
        TSong song = MemorySong(QStringLiteral("a.mp3"), 61, QStringLiteral("128"));
        song.FileName = dir.path() + QStringLiteral("/music/a.mp3");
        songs.Append(song);
        TSongListView list;
        FillView(list, songs, {song});
        list.SelectRows({0});
        QString report = dir.path() + QStringLiteral("/out/list.m3u");
        QString filter;
        TReportDialog::ChooseFile = [&](QWidget*, const QString& f, const QString&) {
            filter = f;
            return report;
        };

        // From the designer.
        TIniDocument templates;
        TReportDialog designer(songs, AllSelected(songs), &templates);
        SetEditor(designer.mBody, QStringLiteral("<filename relative>\n"));
        QVERIFY(designer.SaveToFile(report));
        QCOMPARE(ReadText(report), QStringLiteral("../music/a.mp3\n"));

        // From the browser's menu of templates, with the template's file type.
        TReportTemplates shared;
        QVERIFY(shared.Save(QStringLiteral("Плейлист проверки (m3u)"),
                            {QStringLiteral("#EXTM3U\n"), QStringLiteral("<durat sec>|<filename relative>\n"),
                             QString()}));
        QMenu menu;
        FillReportMenu(&menu, &list, songs);
        QAction* entry = nullptr;
        for (QAction* action : menu.actions())
            if (action->text() == QStringLiteral("Плейлист проверки (m3u)"))
                entry = action;
        QVERIFY(entry);
        entry->trigger();
        QCOMPARE(filter, QStringLiteral("M3U (*.m3u)"));
        QCOMPARE(ReadText(report), QStringLiteral("#EXTM3U\r\n61|../music/a.mp3\r\n"));
        TReportDialog::ChooseFile = nullptr;
        QVERIFY(shared.Remove(QStringLiteral("Плейлист проверки (m3u)")));
    }

    void ruleEditorChangesReachEveryPanelAtOnce()
    {
        TIniDocument rules(QString(), true, true);
        TRuleSelection selection(&rules);
        TRegRepPanel panel(&selection);
        QSignalSpy panelChanged(&panel, &TRegRepPanel::Changed);
        TReplaceTextDialog editor(nullptr, &rules);
        QCOMPARE(editor.windowTitle(), QStringLiteral("Замена текста - редактор"));
        QVERIFY(editor.bAddSet->isEnabled() && !editor.bDeleteSet->isEnabled() && !editor.bSaveRows->isEnabled());

        TAnswers answers;
        answers.Inputs = {QStringLiteral("Шум")};
        editor.bAddSet->click();
        QCOMPARE(editor.SelectedSet(), QStringLiteral("Шум"));
        QCOMPARE(panel.lbSets->count(), 1);
        QVERIFY(!panelChanged.isEmpty());

        editor.bAddRow->click();
        editor.Grid->item(0, 0)->setText(QStringLiteral("\" (live)\""));
        editor.Grid->item(0, 1)->setText(QStringLiteral("\"\""));
        editor.bAddRow->click();
        editor.Grid->item(1, 0)->setText(QStringLiteral("лишнее"));   // no replacement: dropped
        editor.bSaveRows->click();
        QCOMPARE(editor.Grid->rowCount(), 1);
        panel.SetChecked(QStringLiteral("Шум"), true);
        QCOMPARE(panel.RepText(QStringLiteral("Song (live) (live)")), QStringLiteral("Song"));

        // Renaming onto a name in use is refused; a rename elsewhere keeps the panel's tick off a dead name.
        answers.Inputs = {QStringLiteral("Другой")};
        editor.bAddSet->click();
        editor.SelectSet(QStringLiteral("Шум"));
        TMessageCatcher catcher;
        answers.Inputs = {QStringLiteral("Другой")};
        editor.bRenameSet->click();
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Text, QStringLiteral("Имя замены \"Другой\" уже существует"));
        answers.Inputs = {QStringLiteral("Тишина")};
        editor.bRenameSet->click();
        QCOMPARE(panel.lbSets->item(1)->text(), QStringLiteral("Тишина"));
        QVERIFY(selection.Checked().isEmpty());

        answers.Yes = true;
        editor.bDeleteSet->click();
        QVERIFY(answers.Asked.last().endsWith(QStringLiteral("Вы действительно хотите удалить \"Тишина\"")));
        QCOMPARE(panel.lbSets->count(), 1);
        QVERIFY(!rules.SectionExists(QStringLiteral("Тишина")));
    }

    void trackNumberDialogWritesThePatternLive_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("width 2") << 2 << 0 << false << "<track 2d>";
        QTest::newRow("from 5, width 3") << 3 << 5 << false << "<track |5 3d>";
        QTest::newRow("xx/xx") << 1 << 0 << true << "<track 1d>/12";
    }

    void trackNumberDialogWritesThePatternLive()
    {
        QFETCH(int, width);
        QFETCH(int, start);
        QFETCH(bool, total);
        QFETCH(QString, text);
        QString field = QStringLiteral("7");
        TTrackNumberDialog dialog(field, 12);
        dialog.Changed = [&field](const QString& t) { field = t; };
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Номер трека"));
        dialog.WidthButtons[width - 1]->click();
        if (start > 0) {
            dialog.seStart->setValue(start);
            dialog.cbStart->click();
        }
        if (total)
            dialog.tbTotal->click();
        QCOMPARE(field, text);
        dialog.bOK->click();
        QCOMPARE(field, text);
    }

    void cancellingTheTrackNumberDialogLeavesTheField()
    {
        QString field = QStringLiteral("07");
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<TTrackNumberDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->WidthButtons[1]->click();
            dialog->reject();
        });
        const QString result = ShowTrackNumberDialog(nullptr, field, 3, [&field](const QString& t) { field = t; });
        QVERIFY(result.isEmpty());
        QCOMPARE(field, QStringLiteral("07"));
    }

    void genreDialogKeepsEachGenreOnceWithoutBlanks()
    {
        TGenreList genres;
        genres.Add(QStringLiteral("Rock"));
        TIniDocument ini;
        TGenreDialog dialog(&genres, &ini);
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Свои жанры"));
        QVERIFY(dialog.cbGenreSave->isChecked());
        QCOMPARE(dialog.mGenres->toPlainText(), QStringLiteral("Rock"));
        dialog.mGenres->setPlainText(QStringLiteral("Rock\n\n  \nJazz\njazz\nAmbient"));
        dialog.cbGenreSave->setChecked(false);
        dialog.close();
        QCOMPARE(genres.Items(), (QStringList{"Ambient", "Jazz", "Rock"}));
        QCOMPARE(ini.ReadBool(QStringLiteral("Main"), QStringLiteral("GenreSave"), true), false);
    }

    // Last: it gives the process a settings folder. A rule file edited outside the program is read again
    // when the program is used next, and every panel shows the new sets.
    void ruleFileEditedOutsideIsReadAgain()
    {
        QTemporaryDir config;
        TSettingsEnvironment environment;
        environment.AppDataFolder = config.path();
        environment.AppFolder = config.path();
        environment.ProgramName = QStringLiteral("lyrevane-tagger");
        InitConfiguration(environment);
        ReloadReplaceTextFile();
        TRuleSelection selection;
        TRegRepPanel panel(&selection);
        QCOMPARE(panel.lbSets->count(), 0);
        QFile file(SettingsFilePath(QStringLiteral("ReplaceText.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Снаружи]\nfeat.=ft.\n");
        file.close();
        RulesNotifier()->CheckFile();
        QCOMPARE(panel.lbSets->count(), 1);
        panel.SetChecked(QStringLiteral("Снаружи"), true);
        QCOMPARE(panel.RepText(QStringLiteral("A feat. B")), QStringLiteral("A ft. B"));
        // Nothing changed since: no second notice.
        QSignalSpy changed(RulesNotifier(), &TRulesNotifier::Changed);
        RulesNotifier()->CheckFile();
        QCOMPARE(changed.size(), 0);
    }
};

int main(int argc, char* argv[])
{
    TLyrevaneApplication app(argc, argv);
    TestPatternDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_pattern_dialogs.moc"
