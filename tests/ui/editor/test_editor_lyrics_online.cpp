// The editor's lyrics look-up over real MP3 files and a local lyrics site: the sites of lyrics.js in the
// menu, a failing site marked with its reason, the found lyrics in the field (saved by the save), several
// songs written at once with the one lacking a title listed, and the "URL" entry.
#include "metadata/SongIO.h"
#include "online/MockHttpServer.h"
#include "online/Web.h"
#include "platform/UndoJournal.h"
#include "shell/Settings.h"
#include "ui/editor/CheckEdit.h"
#include "ui/window/SharedMenus.h"
#include "ui/editor/Editor.h"
#include "ui/editor/LyricsPage.h"
#include "ui/window/UpdateDialog.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>

using namespace ui_test;
using testing_support::TMockAnswer;
using testing_support::TMockHttpServer;
using testing_support::TMockRequest;

namespace {

QStringList ReadLyrics(const QStringList& files)
{
    QString output;
    RunTool(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("import sys, mutagen.id3\n"
                                       "for p in sys.argv[1:]:\n"
                                       "    u = mutagen.id3.ID3(p).getall('USLT')\n"
                                       "    print(u[0].text.replace('\\r', '').replace('\\n', '|') if u else '-')\n")} +
                files,
            &output);
    return output.trimmed().split(QLatin1Char('\n'));
}

QList<QAction*> SiteEntries(const TEditor& editor)
{
    QList<QAction*> entries;
    for (QAction* a : editor.LyricsPage->pmLyricsFind->actions())
        if (a->isCheckable())
            entries << a;
    return entries;
}

}   // namespace

class TestEditorLyricsOnline : public QObject {
    Q_OBJECT
private:
    QTemporaryDir FHome;
    QTemporaryDir FMusic;
    QString FSites;
    TMockHttpServer FServer{[](const TMockRequest& r) {
        // The page of any song: its title in the lyrics block.
        if (r.Path().startsWith(QLatin1String("/song/")))
            return TMockAnswer::Ok(
                QStringLiteral("<html><body><div class=\"text\">Слова: %1<br>конец</div></body></html>")
                    .arg(r.Path().section(QLatin1Char('/'), -1))
                    .toUtf8(),
                "text/html; charset=utf-8");
        return TMockAnswer::Ok("<html><body><p>Ничего</p></body></html>", "text/html");
    }};

    void Fill(TSongListView& view, TSongs& songs, QStringList& files, const QStringList& titles)
    {
        files.clear();
        int n = 0;
        for (const QString& title : titles) {
            const QString path = FMusic.filePath(QStringLiteral("%1.mp3").arg(QChar(QLatin1Char(char('a' + n++)))));
            QFile::remove(path);
            QVERIFY(MakeMp3(path, title, QStringLiteral("Группа"), QStringLiteral("Альбом")));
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
        SetRequestIntervalOverride(0);
        TUndoSettings undo;
        undo.Folder = FHome.filePath(QStringLiteral("Undo"));
        SetUndoSettings(undo);
        FSites = FHome.filePath(QStringLiteral("lyrics.js"));
        QFile file(FSites);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"J({"data": [
          {"name": "Пусто", "url": "%1/none/<artist>/<title>", "lyricsblock": "class=text", "image": ""},
          {"name": "Тексты", "url": "%1/song/<artist>/<title>", "lyricsblock": "class=text", "image": ""}]})J")
                       .arg(FServer.BaseURL())
                       .toUtf8());
    }

    void cleanup()
    {
        SetOpenUrlHook(nullptr);
        ResetHostSchedulers();
    }

    void sitesOfTheFileMakeTheMenu()
    {
        TEditor editor;
        QVERIFY(!editor.LoadLyricsSites(FHome.filePath(QStringLiteral("missing.js"))));
        QVERIFY(SiteEntries(editor).isEmpty());
        QVERIFY(!editor.LyricsPage->tbLookupLyrics->isEnabled());
        QVERIFY(editor.LoadLyricsSites(FSites));
        const QList<QAction*> entries = SiteEntries(editor);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0]->text(), QStringLiteral("Пусто"));
        QCOMPARE(entries[1]->text(), QStringLiteral("Тексты"));
        QVERIFY(editor.LyricsPage->tbLookupLyrics->isEnabled());
    }

    void oneSongGetsTheLyricsOfTheFirstSiteThatHasThem()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files, {QStringLiteral("Песня")});
        TEditor editor;
        editor.LoadLyricsSites(FSites);
        editor.ReadFiles(&view, songs);
        TMessageCatcher catcher;
        editor.LyricsPage->tbLookupLyrics->click();
        QCOMPARE(editor.Lyrics->Text(), QStringLiteral("Слова: Песня\r\nконец"));
        QVERIFY(editor.Modified());
        const QList<QAction*> entries = SiteEntries(editor);
        QCOMPARE(entries[0]->text(), QStringLiteral("Пусто (Пустый текст)"));
        QVERIFY(!entries[0]->isEnabled());
        QVERIFY(entries[1]->isChecked());
        QVERIFY(catcher.Boxes.isEmpty());
        // "URL" opens the page the lyrics came from.
        QVERIFY(editor.LyricsPage->piLyricsURL->isEnabled());
        QUrl opened;
        SetOpenUrlHook([&](const QUrl& url) {
            opened = url;
            return true;
        });
        editor.LyricsPage->piLyricsURL->trigger();
        QCOMPARE(opened.path(), QStringLiteral("/song/Группа/Песня"));
        // A browser that does not start: the message had no parent and could open behind the window.
        SetOpenUrlHook([](const QUrl&) { return false; });
        QCOMPARE(ParentOfMessageBox([&] { editor.LyricsPage->piLyricsURL->trigger(); }),
                 static_cast<QWidget*>(&editor));
        SetOpenUrlHook(nullptr);

        TMessageCatcher again;
        QVERIFY(editor.SaveFiles(&view, songs));
        QCOMPARE(ReadLyrics(files), QStringList{QStringLiteral("Слова: Песня|конец")});
    }

    void severalSongsAreWrittenAtOnceAndTheUntitledListed()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files, {QStringLiteral("Один"), QString(), QStringLiteral("Три")});
        TEditor editor;
        editor.LoadLyricsSites(FSites);
        editor.ReadFiles(&view, songs);
        TMessageCatcher catcher;
        // From the site's entry: only that site is asked.
        SiteEntries(editor)[1]->trigger();
        QCOMPARE(ReadLyrics(files), (QStringList{"Слова: Один|конец", "-", "Слова: Три|конец"}));
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Text, QStringLiteral("Не найдено для:\r\nb.mp3 (пустое поле название/артист)"));
        // The field is not the songs' lyrics: a save leaves what was written.
        QVERIFY(!editor.Lyrics->CheckBox()->isChecked());
        QCOMPARE(songs.Count(), 3);
        QCOMPARE(editor.SongsGlobal[2].Lyrics, QStringLiteral("Слова: Три\r\nконец"));
    }

    void aSiteWithoutTheBlockIsReportedWithItsReason()
    {
        TSongListView view;
        TSongs songs;
        QStringList files;
        Fill(view, songs, files, {QStringLiteral("Песня")});
        TEditor editor;
        editor.LoadLyricsSites(FSites);
        editor.ReadFiles(&view, songs);
        TMessageCatcher catcher;
        SiteEntries(editor)[0]->trigger();
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Text, QStringLiteral("Не найдено для:\r\na.mp3 (Пустый текст)"));
        QVERIFY(!editor.Modified());
        // A new selection restores the entries.
        editor.ReadFiles(&view, songs);
        QCOMPARE(SiteEntries(editor)[0]->text(), QStringLiteral("Пусто"));
        QVERIFY(SiteEntries(editor)[0]->isEnabled());
    }
};

QTEST_MAIN(TestEditorLyricsOnline)
#include "test_editor_lyrics_online.moc"
