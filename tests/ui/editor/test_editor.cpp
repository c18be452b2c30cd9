// The tag editor: the check-edit fields, one and several songs with placeholders (grey placeholder text in
// the memos), the preview of typed patterns in the list, which fields a save writes, the modes, the text
// menu, and the whole road over real MP3 files: open a folder, select three songs, type an album pattern,
// tick it, save.
#include "metadata/SongIO.h"
#include "patterns/ReplaceRules.h"
#include "platform/IniDocument.h"
#include "shell/Settings.h"
#include "ui/window/Application.h"
#include "ui/editor/CheckEdit.h"
#include "ui/editor/CoverPage.h"
#include "ui/editor/GenreDialog.h"
#include "ui/editor/LyricsPage.h"
#include "ui/window/SharedMenus.h"
#include "ui/editor/Editor.h"
#include "ui/editor/EditorState.h"
#include "ui/browser/LocalFilesPage.h"
#include "ui/window/MainWindow.h"
#include "ui/window/UpdateDialog.h"
#include "UiTestSupport.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

using namespace ui_test;

namespace {

TSong Tagged(const QString& file, const QString& title, const QString& artist, const QString& genre = QString())
{
    TSong song;
    song.FileName = QStringLiteral("/music/") + file;
    song.Title = title;
    song.Artist = artist;
    song.Album = QStringLiteral("Record");
    song.Track = QStringLiteral("1");
    song.Year = QStringLiteral("1999");
    song.Genre = genre;
    song.Comment = QStringLiteral("kept");
    return song;
}

QStringList ComboItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Saves with the editor's values through a writer that only records, into a copy of the songs.
QVector<TSong> SaveRecorded(TEditor& editor, TSongListView& view, const TSongs& original)
{
    TSongs songs;
    for (const TSong& song : original)
        songs.Append(song);
    QVector<TSong> written;
    TNullProgress progress;
    SaveEditorSongs(view.SelectedSongs(), songs, editor.Values(), editor.SongsFromWeb,
                    [&written](int, const TSong& song, QString*) {
                        written.append(song);
                        return true;
                    },
                    progress, false, {});
    return written;
}

QAction* MenuAction(const QString& caption)
{
    for (QAction* action : SharedMenus()->ReplaceTextMenu->actions()) {
        if (action->text() == caption)
            return action;
    }
    return nullptr;
}
bool MenuHas(const QString& caption) { return MenuAction(caption) != nullptr; }

}   // namespace

class TestEditor : public QObject {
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

    void setManyCollectsDifferingValues_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("list");
        QTest::newRow("A A B") << QStringList{"A", "A", "B"} << "<title>" << QStringList{"A", "B"};
        QTest::newRow("A A") << QStringList{"A", "A"} << "A" << QStringList{};
        QTest::newRow("A blank") << QStringList{"A", " "} << "<title>" << QStringList{"A"};
        QTest::newRow("blank A B A") << QStringList{"", "A", "B", "A"} << "<title>" << QStringList{"A", "B"};
    }

    void setManyCollectsDifferingValues()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, text);
        QFETCH(QStringList, list);
        TCheckEdit field;
        field.SetATag(QStringLiteral("<title>"));
        field.SetText(values.first());
        for (int i = 1; i < values.size(); ++i)
            field.SetMany(values[i]);
        QCOMPARE(field.Text(), text);
        QCOMPARE(ComboItems(field.ComboBox()), list);
        QCOMPARE(field.ManyValues(), !list.isEmpty() || text != values.first());
        field.Clear();
        QVERIFY(!field.ManyValues());
        QVERIFY(field.Text().isEmpty());
    }

    void checkBoxDecidesWhatIsEditing()
    {
        TCheckEdit field;
        field.show();
        QVERIFY(field.Editing());
        field.SetCheckBoxVisible(true);
        field.SetText(QStringLiteral("shared"));
        QVERIFY(!field.Editing());
        // Typing into an unticked field ticks it; clearing the tick puts the shown value back.
        QTest::keyClicks(field.Edit(), QStringLiteral("typed"));
        QVERIFY(field.Editing());
        QCOMPARE(field.Text(), QStringLiteral("sharedtyped"));
        field.CheckBox()->click();
        QVERIFY(!field.Editing());
        QCOMPARE(field.Text(), QStringLiteral("shared"));
        QCOMPARE(field.Edit()->text(), QStringLiteral("shared"));
        field.CheckBox()->setChecked(true);
        QVERIFY(field.Editing());
        field.SetCheckBoxVisible(false);
        field.SetEnabledEdit(true);
        QVERIFY(field.Editing());
        // A field the mode switched off stays off whatever asks for editing.
        field.SetEnabledAll(false);
        field.SetEnabledEdit(true);
        QVERIFY(!field.Editing());
        QVERIFY(!field.CheckBox()->isEnabled());
    }

    void severalSongsShowPlaceholdersAndKeepOwnValues()
    {
        TSongListView view;
        TSongs songs;
        FillView(view, songs,
                 {Tagged("1.mp3", "A", "X", "Rock"), Tagged("2.mp3", "B", "Y", "Rock"),
                  Tagged("3.mp3", "A", "Z", "Pop")});
        TEditor editor;
        view.SelectRows({0, 1, 2});
        editor.ReadFiles(&view, songs);
        QVERIFY(editor.ContentVisible());
        QCOMPARE(editor.Title->Text(), QStringLiteral("<title>"));
        QCOMPARE(ComboItems(editor.Title->ComboBox()), QStringList({"A", "B"}));
        QCOMPARE(editor.Album->Text(), QStringLiteral("Record"));
        QCOMPARE(editor.Genre->Text(), QStringLiteral("<genre>"));
        QVERIFY(!editor.Title->CheckBox()->isHidden());
        QVERIFY(!editor.Title->Editing());
        QVERIFY(!editor.Modified());

        // Ticked but untouched: every song keeps its own title; unticked album typed over is not written.
        editor.Title->CheckBox()->setChecked(true);
        editor.Genre->CheckBox()->setChecked(true);
        editor.Album->Edit()->setText(QStringLiteral("Changed"));
        const QVector<TSong> written = SaveRecorded(editor, view, songs);
        QCOMPARE(written.size(), 3);
        QCOMPARE(written[0].Title, QStringLiteral("A"));
        QCOMPARE(written[1].Title, QStringLiteral("B"));
        QCOMPARE(written[2].Title, QStringLiteral("A"));
        QCOMPARE(written[2].Genre, QStringLiteral("Pop"));
        QCOMPARE(written[1].Album, QStringLiteral("Record"));
        QCOMPARE(written[1].Comment, QStringLiteral("kept"));
    }

    // Comment, composer, copyright, URL, encoder and lyrics showed the first song's value with no sign that
    // the others differ, and ticking such a field gave every song the first song's value.
    void differingPlainFieldsTookTheFirstSongsValue()
    {
        TSongListView view;
        TSongs songs;
        QVector<TSong> items;
        for (int i = 0; i < 4; ++i) {
            TSong song = Tagged(QStringLiteral("%1.mp3").arg(i), QStringLiteral("T"), QStringLiteral("A"));
            song.Comment = QStringLiteral("comment %1\r\nsecond line").arg(i);
            song.Composer = QStringLiteral("composer %1").arg(i % 2);   // two values among four songs
            song.Copyright = QStringLiteral("(c) %1").arg(i);
            song.URL = QStringLiteral("https://example.org/%1").arg(i);
            song.Encoder = i == 0 ? QString() : QStringLiteral("LAME 3.10%1").arg(i);
            song.Lyrics = QStringLiteral("la la %1\r\nla").arg(i);
            items << song;
        }
        FillView(view, songs, items);
        TEditor editor;
        view.SelectRows({0, 1, 2, 3});
        editor.ReadFiles(&view, songs);

        const struct {
            TEditorField Field;
            TCheckEdit* Edit;
            QStringList Values;   // the drop-down: each differing value once, blanks left out
        } lines[] = {
            {efComposer, editor.Composer, {"composer 0", "composer 1"}},
            {efCopyright, editor.Copyright, {"(c) 0", "(c) 1", "(c) 2", "(c) 3"}},
            {efURL,
             editor.URL,
             {"https://example.org/0", "https://example.org/1", "https://example.org/2", "https://example.org/3"}},
            {efEncoder, editor.Encoder, {"LAME 3.101", "LAME 3.102", "LAME 3.103"}},
        };
        for (const auto& line : lines) {
            QCOMPARE(line.Edit->Text(), EditorFieldToken(line.Field));
            QVERIFY(line.Edit->ManyValues());
            QCOMPARE(ComboItems(line.Edit->ComboBox()), line.Values);
        }
        const struct {
            TEditorField Field;
            TCheckMemo* Memo;
        } memos[] = {{efComment, editor.Comment}, {efLyrics, editor.Lyrics}};
        for (const auto& memo : memos) {
            QVERIFY(memo.Memo->ManyValues());
            QVERIFY(memo.Memo->Memo()->toPlainText().isEmpty());
            QCOMPARE(memo.Memo->Memo()->placeholderText(), EditorFieldToken(memo.Field));
        }
        QCOMPARE(EditorFieldToken(efComment), QStringLiteral("<comment>"));
        QCOMPARE(EditorFieldToken(efLyrics), QStringLiteral("<lyrics>"));

        // Ticked but not typed into: every song keeps its own value.
        const TEditorField plain[] = {efComment, efComposer, efCopyright, efURL, efEncoder, efLyrics};
        for (QCheckBox* box : {editor.Comment->CheckBox(), editor.Composer->CheckBox(), editor.Copyright->CheckBox(),
                               editor.URL->CheckBox(), editor.Encoder->CheckBox(), editor.Lyrics->CheckBox()})
            box->setChecked(true);
        QVector<TSong> written = SaveRecorded(editor, view, songs);
        QCOMPARE(written.size(), 4);
        for (int i = 0; i < 4; ++i) {
            for (TEditorField field : plain)
                QCOMPARE(written[i].*EditorFieldMember(field), items[i].*EditorFieldMember(field));
        }

        // Typed into: the typed text goes to every song; the fields left alone still keep their own.
        QTest::keyClicks(editor.Comment->Memo(), QStringLiteral("one"));
        QTest::keyClick(editor.Comment->Memo(), Qt::Key_Return);
        QTest::keyClicks(editor.Comment->Memo(), QStringLiteral("for all"));
        QVERIFY(editor.Comment->Memo()->placeholderText().isEmpty());
        editor.Composer->ComboBox()->setEditText(QStringLiteral("Someone"));
        editor.Encoder->ComboBox()->setEditText(QString());
        written = SaveRecorded(editor, view, songs);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(written[i].Comment, QStringLiteral("one\r\nfor all"));
            QCOMPARE(written[i].Composer, QStringLiteral("Someone"));
            QCOMPARE(written[i].Encoder, QString());
            QCOMPARE(written[i].Copyright, items[i].Copyright);
            QCOMPARE(written[i].URL, items[i].URL);
            QCOMPARE(written[i].Lyrics, items[i].Lyrics);
        }

        // The same value in every song is shown as it is.
        view.SelectRows({0, 2});
        editor.ReadFiles(&view, songs);
        QCOMPARE(editor.Composer->Text(), QStringLiteral("composer 0"));
        QVERIFY(!editor.Composer->ManyValues());
        QVERIFY(editor.Comment->ManyValues());
    }

    void checkMemoShowsDifferingValuesAsItsPlaceholder_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("text");
        QTest::newRow("same") << QStringList{"a\r\nb", "a\r\nb"} << "a\r\nb";
        QTest::newRow("same lines, other breaks") << QStringList{"a\r\nb", "a\nb", "a\rb"} << "a\r\nb";
        QTest::newRow("second differs") << QStringList{"a", "b"} << "<comment>";
        QTest::newRow("first empty") << QStringList{"", "b"} << "<comment>";
        QTest::newRow("later one differs") << QStringList{"a", "a", "b", "a"} << "<comment>";
    }

    void checkMemoShowsDifferingValuesAsItsPlaceholder()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, text);
        TCheckMemo memo;
        memo.SetATag(QStringLiteral("<comment>"));
        memo.SetText(values.first());
        for (int i = 1; i < values.size(); ++i)
            memo.SetMany(values[i]);
        const bool many = text == memo.ATag();
        QCOMPARE(memo.Text(), text);
        QCOMPARE(memo.ManyValues(), many);
        QCOMPARE(memo.Memo()->placeholderText(), many ? memo.ATag() : QString());
        QCOMPARE(memo.Memo()->toPlainText().isEmpty(), many);
        if (!many)
            return;
        // A change that leaves the box empty (a case or rule change run over it) types nothing.
        memo.Memo()->setPlainText(QString());
        QVERIFY(memo.ManyValues());
        QTest::keyClicks(memo.Memo(), QStringLiteral("x"));
        QCOMPARE(memo.Text(), QStringLiteral("x"));
        QVERIFY(memo.Memo()->placeholderText().isEmpty());
        // Typed and emptied again, the box means an empty value, and shows no placeholder that says otherwise.
        memo.Memo()->clear();
        QCOMPARE(memo.Text(), QString());
        QVERIFY(memo.Memo()->placeholderText().isEmpty());
        memo.SetMany(QStringLiteral("y"));
        memo.Clear();
        QVERIFY(!memo.ManyValues());
        QVERIFY(memo.Text().isEmpty());
    }

    void typedPatternPreviewsInTheListAndIsUndoneOnReselect()
    {
        TSongListView view;
        TSongs songs;
        FillView(view, songs,
                 {Tagged("1.mp3", "One", "X"), Tagged("2.mp3", "Two", "Y"), Tagged("3.mp3", "Three", "Z")});
        TEditor editor;
        view.SelectRows({0, 2});
        editor.ReadFiles(&view, songs);
        editor.Title->CheckBox()->setChecked(true);
        editor.Title->ComboBox()->setEditText(QStringLiteral("<artist> - <title>"));
        QCOMPARE(view.Model()->Row(0).Sub[1], QStringLiteral("X - One"));
        QCOMPARE(view.Model()->Row(1).Sub[1], QStringLiteral("Two"));
        QCOMPARE(view.Model()->Row(2).Sub[1], QStringLiteral("Z - Three"));
        QVERIFY(editor.Modified());
        QCOMPARE(editor.SegmentCaption(0), QStringLiteral("Стандартные поля *"));

        const QVector<TSong> written = SaveRecorded(editor, view, songs);
        QCOMPARE(written[0].Title, QStringLiteral("X - One"));
        QCOMPARE(written[1].Title, QStringLiteral("Z - Three"));

        // Another selection without saving: the stored titles come back, the mark goes.
        view.SelectRows({1});
        editor.ReadFiles(&view, songs);
        QCOMPARE(view.Model()->Row(0).Sub[1], QStringLiteral("One"));
        QCOMPARE(view.Model()->Row(2).Sub[1], QStringLiteral("Three"));
        QVERIFY(!editor.Modified());
        QCOMPARE(editor.SegmentCaption(0), QStringLiteral("Стандартные поля"));
    }

    // In a multi-selection a field had to be ticked before it took any typing: the keys went nowhere. Each
    // way of changing a field by hand ticks it now, and clearing the tick takes the change back.
    void typingIntoAFieldOfSeveralSongsTicksIt_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("written");
        QTest::newRow("typed into a differing field") << "type"
                                                      << "title"
                                                      << "<title>!";
        QTest::newRow("typed into a shared field") << "type"
                                                   << "album"
                                                   << "Record!";
        QTest::newRow("chosen from the list") << "choose"
                                              << "artist"
                                              << "Y";
        QTest::newRow("pasted") << "paste"
                                << "artist"
                                << "Pasted";
        QTest::newRow("typed into the comment") << "type"
                                                << "comment"
                                                << "kept!";
        QTest::newRow("genre chosen from the list") << "choose"
                                                    << "genre"
                                                    << "Blues";
    }

    void typingIntoAFieldOfSeveralSongsTicksIt()
    {
        QFETCH(QString, how);
        QFETCH(QString, field);
        QFETCH(QString, written);
        TSongListView view;
        TSongs songs;
        FillView(view, songs, {Tagged("1.mp3", "One", "X"), Tagged("2.mp3", "Two", "Y")});
        TEditor editor;
        editor.resize(900, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        view.SelectRows({0, 1});
        editor.ReadFiles(&view, songs);
        const QHash<QString, TCustomCheck*> fields = {{"title", editor.Title},
                                                      {"album", editor.Album},
                                                      {"artist", editor.Artist},
                                                      {"comment", editor.Comment},
                                                      {"genre", editor.Genre}};
        TCustomCheck* check = fields.value(field);
        QVERIFY(check->CheckBox()->isVisible());
        QVERIFY(!check->Editing());
        const TEditorField index = check == editor.Title    ? efTitle
                                   : check == editor.Album  ? efAlbum
                                   : check == editor.Artist ? efArtist
                                   : check == editor.Genre  ? efGenre
                                                            : efComment;
        const QString before = editor.Values().Text[index];
        QWidget* input = nullptr;
        QComboBox* list = nullptr;
        if (auto* edit = qobject_cast<TCheckEdit*>(check)) {
            input = edit->ManyValues() ? static_cast<QWidget*>(edit->ComboBox()->lineEdit()) : edit->Edit();
            list = edit->ComboBox();
        } else if (auto* memo = qobject_cast<TCheckMemo*>(check)) {
            input = memo->Memo();
        } else {
            list = editor.Genre->ComboBox();
            input = list->lineEdit();
        }
        if (how == QLatin1String("type")) {
            input->setFocus();
            QTest::keyClick(input, Qt::Key_End);
            QTest::keyClicks(input, QStringLiteral("!"));
        } else if (how == QLatin1String("paste")) {
            QApplication::clipboard()->setText(QStringLiteral("Pasted"));
            input->setFocus();
            QTest::keyClick(input, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
        } else {
            // The drop-down opened and an entry taken by the keyboard, as a user picks one.
            list->setFocus();
            list->showPopup();
            QTRY_VERIFY(list->view()->isVisible());
            const int row = list->findText(written);
            QVERIFY(row >= 0);
            list->view()->setCurrentIndex(list->model()->index(row, 0));
            QTest::keyClick(list->view(), Qt::Key_Return);
        }
        QVERIFY(check->Editing());
        QVERIFY(check->CheckBox()->isChecked());
        QVERIFY(editor.Modified());
        const QVector<TSong> saved = SaveRecorded(editor, view, songs);
        QCOMPARE(saved.size(), 2);
        QCOMPARE(editor.Values().Text[index], written);

        // Clearing the tick takes the change back: the field shows what it showed, nothing of it is written.
        check->CheckBox()->click();
        QVERIFY(!check->Editing());
        const QVector<TSong> unticked = SaveRecorded(editor, view, songs);
        QCOMPARE(EditorFieldValue(unticked[0], index), EditorFieldValue(songs[0], index));
        QCOMPARE(EditorFieldValue(unticked[1], index), EditorFieldValue(songs[1], index));
        QCOMPARE(editor.Values().Text[index], before);
        QCOMPARE(view.Model()->Row(1).Sub[1], QStringLiteral("Two"));
    }

    // Regression: the URL field's link did nothing when no browser started, so the user never got there.
    void urlLinkThatOpensNothingSaysSoWithTheAddress()
    {
        TSongListView view;
        TSongs songs;
        FillView(view, songs, {Tagged("1.mp3", "One", "X")});
        TEditor editor;
        view.SelectRows({0});
        editor.ReadFiles(&view, songs);
        editor.URL->SetText(QStringLiteral("https://example.org/band"));
        QList<QUrl> tried;
        SetOpenUrlHook([&tried](const QUrl& url) {
            tried << url;
            return false;
        });
        TMessageCatcher catcher;
        Q_EMIT editor.URL->EditLabel()->linkActivated(QStringLiteral("#"));
        SetOpenUrlHook(nullptr);
        QCOMPARE(tried, QList<QUrl>{QUrl(QStringLiteral("https://example.org/band"))});
        QCOMPARE(catcher.Boxes.size(), 1);
        QVERIFY(catcher.Boxes[0].Text.endsWith(QStringLiteral(" сами:\nhttps://example.org/band")));
    }

    // The "Номер:" link did nothing in a multi-selection until the field was ticked by hand.
    void numberLinkOfSeveralSongsTicksTheFieldAndOpensTheDialog()
    {
        TSongListView view;
        TSongs songs;
        FillView(view, songs, {Tagged("1.mp3", "One", "X"), Tagged("2.mp3", "Two", "Y")});
        TEditor editor;
        view.SelectRows({0, 1});
        editor.ReadFiles(&view, songs);
        QString answer = QStringLiteral("<track>/2");
        int asked = 0;
        editor.NumberDialog = [&](const QString&, int count) {
            ++asked;
            [&] { QCOMPARE(count, 2); }();
            return answer;
        };
        QVERIFY(!editor.Number->Editing());
        Q_EMIT editor.Number->EditLabel()->linkActivated(QStringLiteral("#"));
        QCOMPARE(asked, 1);
        QVERIFY(editor.Number->Editing());
        QCOMPARE(editor.Number->Text(), QStringLiteral("<track>/2"));

        // Cancelled, the dialog leaves an unticked field unticked.
        editor.Number->CheckBox()->click();
        answer.clear();
        Q_EMIT editor.Number->EditLabel()->linkActivated(QStringLiteral("#"));
        QCOMPARE(asked, 2);
        QVERIFY(!editor.Number->Editing());
        QCOMPARE(editor.Number->Text(), QStringLiteral("1"));
    }

    // "Загрузить из файла" (cover and lyrics) opened in the music folder: they start in the selected song's
    // folder, and where a song has none, in the folder a file was last taken from.
    void openDialogsStartInTheSongsFolder()
    {
        QTemporaryDir album;
        QTemporaryDir other;
        TSongListView view;
        TSongs songs;
        TSong inAlbum = Tagged("1.mp3", "One", "X");
        inAlbum.FileName = album.path() + QStringLiteral("/1.mp3");
        TSong gone = Tagged("2.mp3", "Two", "Y");
        gone.FileName = album.path() + QStringLiteral("/removed/2.mp3");
        FillView(view, songs, {inAlbum, gone});
        TEditor editor;
        editor.show();
        QStringList starts;
        QString picked = other.path() + QStringLiteral("/picked.txt");
        editor.Dialogs.OpenPicture = [&](const QString& start) {
            starts << start;
            return QString();
        };
        editor.Dialogs.OpenText = [&](const QString& start) {
            starts << start;
            return picked;
        };
        TMessageCatcher catcher;   // the picked file does not exist
        view.SelectRows({0});
        editor.ReadFiles(&view, songs);
        editor.SetCurrentPage(1);
        QTest::mouseClick(editor.LyricsPage->tbOpenLyrics, Qt::LeftButton);
        editor.SetCurrentPage(2);
        QTest::mouseClick(editor.CoverPage->tbImageOpen, Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(starts, QStringList({album.path(), album.path()}));
        view.SelectRows({1});
        editor.ReadFiles(&view, songs);
        QTest::mouseClick(editor.CoverPage->tbImageOpen, Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(starts.last(), other.path());
    }

    // The four web look-up buttons were the same grey "?": each service has its own mark and caption.
    void webLookupButtonsAreToldApart()
    {
        TEditor editor;
        editor.show();
        QStringList captions;
        QSet<QByteArray> marks;
        for (QAction* action : editor.WebLookup->actions()) {
            auto* button = qobject_cast<QToolButton*>(editor.WebLookup->widgetForAction(action));
            QVERIFY(button);
            QVERIFY(button->toolButtonStyle() != Qt::ToolButtonIconOnly);
            captions << button->text();
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            action->icon().pixmap(16, 16).toImage().save(&buffer, "PNG");
            marks.insert(bytes);
        }
        QCOMPARE(captions, QStringList({"AcoustID", "MusicBrainz", "Discogs", "GnuDB"}));
        QCOMPARE(marks.size(), 4);
    }

    // The own-genres window cut its check box's caption.
    void genreDialogShowsItsCheckBoxWhole()
    {
        TGenreList genres;
        TIniDocument settings;
        TGenreDialog dialog(&genres, &settings);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY2(dialog.cbGenreSave->width() >= dialog.cbGenreSave->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2")
                                .arg(dialog.cbGenreSave->width())
                                .arg(dialog.cbGenreSave->sizeHint().width())));
        dialog.reject();
    }

    void oneSongWritesEveryEnabledField()
    {
        TSongListView view;
        TSongs songs;
        FillView(view, songs, {Tagged("1.mp3", "One", "X"), Tagged("2.mp3", "Two", "Y")});
        TEditor editor;
        view.SelectRows({1});
        editor.ReadFiles(&view, songs);
        QVERIFY(editor.Title->CheckBox()->isHidden());
        const TEditorValues values = editor.Values();
        for (int f = 0; f < efCount; ++f)
            QVERIFY2(values.Editing[f], qPrintable(QString::number(f)));
        const QVector<TSong> written = SaveRecorded(editor, view, songs);
        QCOMPARE(written.size(), 1);
        QCOMPARE(written[0].Title, QStringLiteral("Two"));
        QCOMPARE(written[0].Comment, QStringLiteral("kept"));
    }

    // The album artist and the disc ("N/M" as typed) with one song and with several: shown, placeholders
    // kept, changed values written, the disc split into number and total, typed patterns previewed in the
    // list's columns.
    void albumArtistAndDiscFields()
    {
        TSongListView view;
        TSongs songs;
        view.EnableFieldColumns(&songs);
        QVector<TSong> items;
        for (int i = 0; i < 3; ++i) {
            TSong song =
                Tagged(QStringLiteral("%1.mp3").arg(i), QStringLiteral("T%1").arg(i), QStringLiteral("A%1").arg(i));
            song.Band = QStringLiteral("Various");
            song.Disc = QString::number(i + 1);
            song.DiscTotal = QStringLiteral("3");
            items << song;
        }
        items[2].Band = QStringLiteral("Other");
        FillView(view, songs, items);
        TEditor editor;

        // One song: the values as they are, the disc with its total.
        view.SelectRows({1});
        editor.ReadFiles(&view, songs);
        QCOMPARE(editor.Band->Text(), QStringLiteral("Various"));
        QCOMPARE(editor.Disc->Text(), QStringLiteral("2/3"));
        const struct {
            const char* Typed;
            const char* Disc;
            const char* Total;
        } discs[] = {{"1/2", "1", "2"}, {"4", "4", ""}, {" 5 / 6 ", "5", "6"}, {"", "", ""}};
        for (const auto& d : discs) {
            editor.Disc->Edit()->setText(QString::fromUtf8(d.Typed));
            const QVector<TSong> written = SaveRecorded(editor, view, songs);
            QCOMPARE(written.size(), 1);
            QCOMPARE(written[0].Disc, QString::fromUtf8(d.Disc));
            QCOMPARE(written[0].DiscTotal, QString::fromUtf8(d.Total));
        }
        editor.Band->Edit()->setText(QStringLiteral("<artist> & co"));
        QCOMPARE(SaveRecorded(editor, view, songs)[0].Band, QStringLiteral("A1 & co"));
        QCOMPARE(editor.SegmentCaption(0), QStringLiteral("Стандартные поля *"));

        // Several songs: the same disc total but other numbers, two album artists.
        view.SelectRows({0, 1, 2});
        editor.ReadFiles(&view, songs);
        QCOMPARE(editor.Band->Text(), QStringLiteral("<albumartist>"));
        QCOMPARE(ComboItems(editor.Band->ComboBox()), QStringList({"Various", "Other"}));
        QCOMPARE(editor.Disc->Text(), QStringLiteral("<disc>"));
        QVERIFY(!editor.Band->Editing() && !editor.Disc->Editing());
        // Ticked and left alone: each song keeps its own, whether or not the patterns know the token.
        editor.Band->CheckBox()->setChecked(true);
        editor.Disc->CheckBox()->setChecked(true);
        QVector<TSong> written = SaveRecorded(editor, view, songs);
        QCOMPARE(written.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(written[i].Band, items[i].Band);
            QCOMPARE(written[i].Disc, items[i].Disc);
            QCOMPARE(written[i].DiscTotal, QStringLiteral("3"));
        }
        // Typed: every song gets it; a pattern previews in the list's columns.
        editor.Disc->ComboBox()->setEditText(QStringLiteral("1/1"));
        editor.Band->ComboBox()->setEditText(QStringLiteral("<artist>!"));
        const auto cell = [&](int row, QString TSong::*member) {
            return view.Model()
                ->data(view.Model()->index(row, TSongListModel::FieldColumn(member)), Qt::DisplayRole)
                .toString();
        };
        QCOMPARE(cell(2, &TSong::Band), QStringLiteral("A2!"));
        QCOMPARE(cell(2, &TSong::Disc), QStringLiteral("1"));
        QCOMPARE(cell(2, &TSong::DiscTotal), QStringLiteral("1"));
        written = SaveRecorded(editor, view, songs);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(written[i].Band, QStringLiteral("A%1!").arg(i));
            QCOMPARE(written[i].Disc, QStringLiteral("1"));
            QCOMPARE(written[i].DiscTotal, QStringLiteral("1"));
        }
        // Another selection without saving: the list shows the songs' own values again.
        view.SelectRows({0});
        editor.ReadFiles(&view, songs);
        QCOMPARE(cell(2, &TSong::Band), QStringLiteral("Other"));
        QCOMPARE(cell(2, &TSong::DiscTotal), QStringLiteral("3"));
    }

    // The "Номер" field showed the track alone: a file's track count was neither seen nor editable there.
    // It shows "N/M" as the disc does, and a save splits it into the track and its total.
    void numberFieldShowsAndSetsTheTrackTotal()
    {
        TSongListView view;
        TSongs songs;
        view.EnableFieldColumns(&songs);
        QVector<TSong> items;
        for (int i = 0; i < 2; ++i) {
            TSong song = Tagged(QStringLiteral("%1.mp3").arg(i), QStringLiteral("T%1").arg(i), QStringLiteral("A"));
            song.Track = QString::number(i + 1);
            song.TrackTotal = QStringLiteral("12");
            items << song;
        }
        FillView(view, songs, items);
        TEditor editor;
        view.SelectRows({1});
        editor.ReadFiles(&view, songs);
        QCOMPARE(editor.Number->Text(), QStringLiteral("2/12"));
        const struct {
            const char* Typed;
            const char* Track;
            const char* Total;
        } numbers[] = {{"3/10", "3", "10"}, {"4", "4", ""}, {"/9", "", "9"}, {"2/12", "2", "12"}};
        for (const auto& n : numbers) {
            editor.Number->Edit()->setText(QString::fromUtf8(n.Typed));
            const QVector<TSong> written = SaveRecorded(editor, view, songs);
            QCOMPARE(written.size(), 1);
            QCOMPARE(written[0].Track, QString::fromUtf8(n.Track));
            QCOMPARE(written[0].TrackTotal, QString::fromUtf8(n.Total));
        }

        // Several songs: each keeps its own; a typed pattern previews the track in its column, the total in its.
        view.SelectRows({0, 1});
        editor.ReadFiles(&view, songs);
        QCOMPARE(editor.Number->Text(), QStringLiteral("<track>"));
        editor.Number->CheckBox()->setChecked(true);
        QVector<TSong> written = SaveRecorded(editor, view, songs);
        QCOMPARE(written.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(written[i].Track, items[i].Track);
            QCOMPARE(written[i].TrackTotal, QStringLiteral("12"));
        }
        editor.Number->ComboBox()->setEditText(QStringLiteral("<track |1 2d>/2"));
        const auto cell = [&](int row, int column) {
            return view.Model()->data(view.Model()->index(row, column), Qt::DisplayRole).toString();
        };
        QCOMPARE(cell(1, TSongListModel::FieldColumn(&TSong::Track)), QStringLiteral("02"));
        QCOMPARE(cell(1, TSongListModel::FieldColumn(&TSong::TrackTotal)), QStringLiteral("2"));
        written = SaveRecorded(editor, view, songs);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(written[i].Track, QStringLiteral("0%1").arg(i + 1));
            QCOMPARE(written[i].TrackTotal, QStringLiteral("2"));
        }
    }

    // The fields, the album artist and disc among them, keep their full height in a window on a 1366x768
    // screen (the taskbar takes some of it).
    void standardFieldsFitASmallScreen()
    {
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), FHome.path());
        ini.WriteInteger(QStringLiteral("MainForm"), QStringLiteral("Width"), 1366);
        ini.WriteInteger(QStringLiteral("MainForm"), QStringLiteral("Height"), 700);
        TMainWindow w(ini);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TSongListView* list = w.LocalFilesPage->lvSongs;
        FillView(*list, w.LocalFilesPage->SongsFromDir, {Tagged("1.mp3", "One", "X")});
        list->SelectRows({0});
        QVERIFY(w.Editor->ContentVisible());
        QTest::qWait(50);
        for (TCheckEdit* field :
             {w.Editor->Number, w.Editor->Title, w.Editor->Artist, w.Editor->Album, w.Editor->Year, w.Editor->Band,
              w.Editor->Disc, w.Editor->Composer, w.Editor->Copyright, w.Editor->URL, w.Editor->Encoder}) {
            QVERIFY2(field->isVisible(), qPrintable(field->Caption()));
            QVERIFY2(field->height() >= field->sizeHint().height(), qPrintable(field->Caption()));
            const QRect inEditor(field->mapTo(w.Editor, QPoint(0, 0)), field->size());
            QVERIFY2(w.Editor->rect().contains(inEditor), qPrintable(field->Caption()));
        }
    }

    void modesSwitchFieldsOff_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<int>>("disabled");
        QTest::newRow("files") << int(imFiles) << QList<int>{};
        QTest::newRow("cue") << int(imCUE) << QList<int>{efNumber, efBand, efDisc};
        QTest::newRow("ipod") << int(imIPod) << QList<int>{efCopyright, efURL, efEncoder, efBand, efDisc};
        QTest::newRow("vk") << int(imVK) << QList<int>{efNumber,    efYear, efGenre,   efComment, efComposer,
                                                       efCopyright, efURL,  efEncoder, efBand,    efDisc};
    }

    void modesSwitchFieldsOff()
    {
        QFETCH(int, mode);
        QFETCH(QList<int>, disabled);
        TSongListView view;
        TSongs songs;
        FillView(view, songs, {Tagged("1.mp3", "One", "X"), Tagged("2.mp3", "Two", "Y")});
        TEditor editor;
        editor.SetInterfaceMode(TInterfaceMode(mode));
        for (const QVector<int>& rows : {QVector<int>{0}, QVector<int>{0, 1}}) {
            view.SelectRows(rows);
            editor.ReadFiles(&view, songs);
            if (rows.size() > 1) {
                for (QCheckBox* box : editor.findChildren<QCheckBox*>()) {
                    if (box->isEnabled())
                        box->setChecked(true);
                }
            }
            const TEditorValues values = editor.Values();
            for (int f = 0; f < efCount; ++f)
                QCOMPARE(values.Editing[f], !disabled.contains(f));
        }
    }

    void caseMenuConvertsSelectionOrWholeField()
    {
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), FHome.path());
        TMainWindow w(ini);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TSongListView* list = w.LocalFilesPage->lvSongs;
        TSongs& songs = w.LocalFilesPage->SongsFromDir;
        FillView(*list, songs, {Tagged("1.mp3", "the quick fox", "X")});
        list->SelectRows({0});
        QLineEdit* title = w.Editor->Title->Edit();
        QVERIFY(title->isVisible());
        title->setFocus();
        QTRY_VERIFY(title->hasFocus());
        // Nothing selected: the whole field.
        title->deselect();
        QTest::keyClick(title, Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(title->text(), QStringLiteral("THE QUICK FOX"));
        // A selection: only it.
        title->setSelection(4, 5);
        TSharedMenus::ChangeCaseOfFocused(1);
        QCOMPARE(title->text(), QStringLiteral("THE quick FOX"));
        QCOMPARE(list->Model()->Row(0).Sub[1], QStringLiteral("THE quick FOX"));
        // The text menu holds the four modes with their keys and the replacement entries.
        QCOMPARE(SharedMenus()->CaseActions.size(), 4);
        QCOMPARE(SharedMenus()->CaseActions[3]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_4));
        QCOMPARE(SharedMenus()->ReplaceTextMenu->actions().value(1)->text(), QStringLiteral("Быстрая замена"));

        // A rule set added in the rule editor shows in the menu once the window hears of it, and applies.
        ReplaceTextFile().WriteString(QStringLiteral("Ё в Е"), QStringLiteral("ё"), QStringLiteral("е"));
        QVERIFY(!MenuHas(QStringLiteral("Ё в Е")));
        w.ReplaceRulesChanged();
        QAction* rule = MenuAction(QStringLiteral("Ё в Е"));
        QVERIFY(rule);
        title->setText(QStringLiteral("ёлка и ёж"));
        title->setFocus();
        title->deselect();
        rule->trigger();
        QCOMPARE(title->text(), QStringLiteral("елка и еж"));
        ReplaceTextFile().EraseSection(QStringLiteral("Ё в Е"));
        w.ReplaceRulesChanged();
        QVERIFY(!MenuHas(QStringLiteral("Ё в Е")));
        QCOMPARE(SharedMenus()->ReplaceTextMenu->actions().size(), 3);
    }

    void savingRealFilesThroughTheWindow()
    {
        QTemporaryDir folder;
        const QStringList names = {"01 first.mp3", "02 second.mp3", "03 third.mp3", "04 fourth.mp3"};
        const QStringList artists = {"Ann", "Bob", "Cid", "Dee"};
        for (int i = 0; i < names.size(); ++i)
            QVERIFY(MakeMp3(folder.path() + QLatin1Char('/') + names[i], QStringLiteral("T%1").arg(i + 1), artists[i],
                            QStringLiteral("Old")));
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        w.show();
        QTRY_COMPARE(w.LocalFilesPage->lvSongs->Model()->Count(), 4);
        TSongListView* list = w.LocalFilesPage->lvSongs;
        QCOMPARE(list->Model()->Row(0).Sub[3], QStringLiteral("Old"));

        // Three songs; the album becomes a pattern of each song's artist.
        list->SelectRows({0, 1, 3});
        QVERIFY(w.Editor->ContentVisible());
        QVERIFY(!w.bSaveOrRename->isEnabled());   // until something is changed
        QVERIFY(w.SongInfoText().contains(QStringLiteral("Длительность: 00:03 мин")));
        QTest::mouseClick(w.Editor->Album->CheckBox(), Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(w.Editor->Album->Editing());
        w.Editor->Album->Edit()->clear();
        QTest::keyClicks(w.Editor->Album->Edit(), QStringLiteral("<artist> Live"));
        QCOMPARE(list->Model()->Row(3).Sub[3], QStringLiteral("Dee Live"));
        w.Editor->Genre->CheckBox()->setChecked(true);
        w.Editor->Genre->ComboBox()->setEditText(QStringLiteral("Дворовый шансон"));
        QVERIFY(w.bSaveOrRename->isEnabled());
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);

        for (int i : {0, 1, 3}) {
            TSong song;
            QVERIFY(ReadSong(folder.path() + QLatin1Char('/') + names[i], song));
            QCOMPARE(song.Album, artists[i] + QStringLiteral(" Live"));
            QCOMPARE(song.Title, QStringLiteral("T%1").arg(i + 1));
            QCOMPARE(song.Genre, QStringLiteral("Дворовый шансон"));
            QCOMPARE(list->Model()->Row(i).Sub[3], artists[i] + QStringLiteral(" Live"));
        }
        TSong untouched;
        QVERIFY(ReadSong(folder.path() + QLatin1Char('/') + names[2], untouched));
        QCOMPARE(untouched.Album, QStringLiteral("Old"));
        QCOMPARE(list->Model()->Row(2).Sub[3], QStringLiteral("Old"));
        QCOMPARE(w.LocalFilesPage->SongsFromDir[3].Album, QStringLiteral("Dee Live"));
        // The editor reads the saved songs again; the new genre is offered from now on.
        QVERIFY(!w.Editor->Modified());
        QCOMPARE(w.Editor->Album->Text(), QStringLiteral("<album>"));
        QVERIFY(w.Editor->GenreList().contains(QStringLiteral("Дворовый шансон")));
        QVERIFY(UserGenres().Contains(QStringLiteral("Дворовый шансон")));
    }

    // Ctrl+Enter in a field and Ctrl+S anywhere in the window save, as the button does.
    void keysSaveLikeTheButton()
    {
        QTemporaryDir folder;
        const QString file = folder.path() + QStringLiteral("/a.mp3");
        QVERIFY(MakeMp3(file, QStringLiteral("Old"), QStringLiteral("Ann"), QStringLiteral("Album")));
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTRY_COMPARE(w.LocalFilesPage->lvSongs->Model()->Count(), 1);
        w.LocalFilesPage->lvSongs->SelectRows({0});
        const auto typeTitle = [&](const QString& title) {
            w.Editor->Title->Edit()->setFocus();
            w.Editor->Title->Edit()->selectAll();
            QTest::keyClicks(w.Editor->Title->Edit(), title);
        };
        const auto savedTitle = [&] {
            TSong song;
            return ReadSong(file, song) ? song.Title : QString();
        };
        typeTitle(QStringLiteral("By Enter"));
        QTest::keyClick(w.Editor->Title->Edit(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(savedTitle(), QStringLiteral("By Enter"));
        typeTitle(QStringLiteral("By S"));
        w.LocalFilesPage->lvSongs->setFocus();
        QTest::keyClick(w.LocalFilesPage->lvSongs, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(savedTitle(), QStringLiteral("By S"));
    }

    // "Сохранить" waits for a change, a save of nothing writes nothing, and a failed save keeps the typed
    // text for another try.
    void saveWritesOnlyChangesAndAFailureKeepsTheText()
    {
        QTemporaryDir folder;
        const QString file = folder.path() + QStringLiteral("/a.mp3");
        QVERIFY(MakeMp3(file, QStringLiteral("Old"), QStringLiteral("Ann"), QStringLiteral("Album")));
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        w.show();
        TSongListView* list = w.LocalFilesPage->lvSongs;
        QTRY_COMPARE(list->Model()->Count(), 1);
        list->SelectRows({0});
        QVERIFY(w.Editor->ContentVisible());
        QVERIFY(!w.bSaveOrRename->isEnabled());
        const auto bytes = [&file] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = bytes();
        const QDateTime changed = QFileInfo(file).lastModified();
        QVERIFY(w.Editor->SaveFiles(list, w.LocalFilesPage->SongsFromDir));
        QCOMPARE(bytes(), before);
        QCOMPARE(QFileInfo(file).lastModified(), changed);

        w.Editor->Title->Edit()->selectAll();
        QTest::keyClicks(w.Editor->Title->Edit(), QStringLiteral("New"));
        QVERIFY(w.bSaveOrRename->isEnabled());
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        {
            TMessageCatcher catcher;
            QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
            QCOMPARE(catcher.Boxes.size(), 1);
            QVERIFY2(catcher.Boxes[0].Text.contains(QStringLiteral("только для чтения")),
                     qPrintable(catcher.Boxes[0].Text));
        }
        QCOMPARE(bytes(), before);
        QCOMPARE(w.Editor->Title->Text(), QStringLiteral("New"));
        QVERIFY(w.Editor->Modified() && w.bSaveOrRename->isEnabled());
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        TSong song;
        QVERIFY(ReadSong(file, song));
        QCOMPARE(song.Title, QStringLiteral("New"));
        QVERIFY(!w.bSaveOrRename->isEnabled());
    }

    // A user without a mouse: into a subfolder with Enter, back with Backspace, to a song with the arrows,
    // Tab to the title, type, Ctrl+S; the file holds the new title.
    void keyboardOnlyEditOfASong()
    {
        QTemporaryDir folder;
        QVERIFY(MakeMp3(folder.path() + QStringLiteral("/a.mp3"), QStringLiteral("A"), QStringLiteral("Ann"),
                        QStringLiteral("Album")));
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
        const QString x = folder.path() + QStringLiteral("/sub/x.mp3");
        const QString y = folder.path() + QStringLiteral("/sub/y.mp3");
        QVERIFY(QFile::copy(folder.path() + QStringLiteral("/a.mp3"), x));
        QVERIFY(QFile::copy(x, y));
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        TSongListView* list = w.LocalFilesPage->lvSongs;
        QTRY_COMPARE(list->Model()->Count(), 2);
        const auto key = [](int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), modifiers);
        };
        const auto selected = [list] {
            const int row = list->FirstSelectedRow();
            return row < 0 ? QString() : list->Model()->Row(row).Caption;
        };
        QTRY_COMPARE(QApplication::focusWidget(), list);
        QCOMPARE(selected(), QStringLiteral("sub"));
        key(Qt::Key_Return);
        QCOMPARE(w.LocalFilesPage->Path(), folder.path() + QStringLiteral("/sub"));
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(selected(), QStringLiteral("x.mp3"));
        key(Qt::Key_Backspace);
        QCOMPARE(w.LocalFilesPage->Path(), folder.path());
        QCOMPARE(selected(), QStringLiteral("sub"));
        key(Qt::Key_Return);
        key(Qt::Key_Down);
        QCOMPARE(selected(), QStringLiteral("y.mp3"));
        for (int i = 0; i < 12 && QApplication::focusWidget() != w.Editor->Title->Edit(); ++i)
            key(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.Editor->Title->Edit());
        key(Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Keyboard"));
        key(Qt::Key_S, Qt::ControlModifier);
        TSong song;
        QVERIFY(ReadSong(y, song));
        QCOMPARE(song.Title, QStringLiteral("Keyboard"));
        QVERIFY(ReadSong(x, song));
        QCOMPARE(song.Title, QStringLiteral("A"));
    }

    // Moving to other songs or closing with unsaved edits asks "Сохранить изменения?": Да saves them, Нет drops
    // them, Отмена keeps the songs and the typed text.
    void unsavedEditsAreSavedDroppedOrKept()
    {
        QTemporaryDir folder;
        const QString a = folder.path() + QStringLiteral("/a.mp3");
        const QString b = folder.path() + QStringLiteral("/b.mp3");
        QVERIFY(MakeMp3(a, QStringLiteral("A"), QStringLiteral("Ann"), QStringLiteral("Album")));
        QVERIFY(QFile::copy(a, b));
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        w.show();
        QTRY_COMPARE(w.LocalFilesPage->lvSongs->Model()->Count(), 2);
        TSongListView* list = w.LocalFilesPage->lvSongs;
        int asked = 0;
        QMessageBox::StandardButton answer = QMessageBox::Cancel;
        SetSaveChangesHook([&] {
            ++asked;
            return answer;
        });
        const auto title = [](const QString& file) {
            TSong song;
            return ReadSong(file, song) ? song.Title : QString();
        };
        const auto type = [&](const QString& text) {
            w.Editor->Title->Edit()->selectAll();
            QTest::keyClicks(w.Editor->Title->Edit(), text);
            QVERIFY(w.Editor->Modified());
        };
        list->SelectRows({0});
        type(QStringLiteral("Kept"));
        list->SelectRows({1});   // Отмена: back on a, the text still there
        QCOMPARE(asked, 1);
        QCOMPARE(list->FirstSelectedRow(), 0);
        QCOMPARE(w.Editor->Title->Text(), QStringLiteral("Kept"));
        answer = QMessageBox::Yes;
        list->SelectRows({1});   // Да: a saved, the editor on b
        QCOMPARE(title(a), QStringLiteral("Kept"));
        QCOMPARE(list->FirstSelectedRow(), 1);
        QCOMPARE(w.Editor->Title->Text(), QStringLiteral("A"));
        type(QStringLiteral("Dropped"));
        answer = QMessageBox::No;
        list->SelectRows({0});   // Нет: b unchanged
        QCOMPARE(title(b), QStringLiteral("A"));
        QCOMPARE(w.Editor->Title->Text(), QStringLiteral("Kept"));
        // Another folder, a reload or the subfolder switch would drop the songs: the same question first.
        type(QStringLiteral("Other folder"));
        answer = QMessageBox::Cancel;
        QTemporaryDir other;
        w.LocalFilesPage->SetPath(other.path());
        QCOMPARE(w.LocalFilesPage->Path(), folder.path());
        QCOMPARE(list->Model()->Count(), 2);
        QTest::keyClick(list, Qt::Key_F5);
        QTest::mouseClick(w.LocalFilesPage->tbSubfolders, Qt::LeftButton);
        QVERIFY(!w.LocalFilesPage->tbSubfolders->isChecked());
        QCOMPARE(w.Editor->Title->Text(), QStringLiteral("Other folder"));
        QCOMPARE(asked, 6);
        answer = QMessageBox::Yes;
        w.LocalFilesPage->SetPath(other.path());
        QCOMPARE(w.LocalFilesPage->Path(), other.path());
        QCOMPARE(title(a), QStringLiteral("Other folder"));
        w.LocalFilesPage->SetPath(folder.path());
        list->SelectRows({0});
        type(QStringLiteral("On close"));
        answer = QMessageBox::Cancel;
        QVERIFY(!w.close());
        answer = QMessageBox::Yes;
        QVERIFY(w.close());
        QCOMPARE(title(a), QStringLiteral("On close"));
        QCOMPARE(asked, 9);
        SetSaveChangesHook(nullptr);
    }

    // The tester's case: four files with four comments, the comment ticked and left alone, another field
    // changed; every file used to come back with the first file's comment.
    void differingCommentsOfRealFilesBecameOne()
    {
        QTemporaryDir folder;
        const QStringList names = {"a.mp3", "b.mp3", "c.mp3", "d.mp3"};
        for (int i = 0; i < names.size(); ++i)
            QVERIFY(MakeMp3(folder.path() + QLatin1Char('/') + names[i], QStringLiteral("T"), QStringLiteral("A"),
                            QStringLiteral("Old"), 1.0, {QStringLiteral("--tc"), QStringLiteral("comment %1").arg(i)}));
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        w.show();
        QTRY_COMPARE(w.LocalFilesPage->lvSongs->Model()->Count(), 4);
        w.LocalFilesPage->lvSongs->SelectRows({0, 1, 2, 3});
        QCOMPARE(w.Editor->Comment->Text(), QStringLiteral("<comment>"));
        QTest::mouseClick(w.Editor->Comment->CheckBox(), Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(w.Editor->Comment->Editing());
        w.Editor->Album->CheckBox()->setChecked(true);
        w.Editor->Album->Edit()->setText(QStringLiteral("New"));
        TMessageCatcher catcher;
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        QVERIFY(catcher.Boxes.isEmpty());
        for (int i = 0; i < names.size(); ++i) {
            TSong song;
            QVERIFY(ReadSong(folder.path() + QLatin1Char('/') + names[i], song));
            QCOMPARE(song.Album, QStringLiteral("New"));
            QCOMPARE(song.Comment, QStringLiteral("comment %1").arg(i));
        }
    }

    void failedSongIsReportedOnceAndTheOthersAreSaved()
    {
        QTemporaryDir folder;
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
            QVERIFY(MakeMp3(folder.path() + QLatin1Char('/') + QLatin1String(name), QStringLiteral("T"),
                            QStringLiteral("A"), QStringLiteral("Old")));
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        w.show();
        QTRY_COMPARE(w.LocalFilesPage->lvSongs->Model()->Count(), 3);
        TSongListView* list = w.LocalFilesPage->lvSongs;
        list->SelectRows({0, 1, 2});
        w.Editor->Year->CheckBox()->setChecked(true);
        w.Editor->Year->Edit()->setText(QStringLiteral("2001"));
        // The file went away after it was listed.
        QVERIFY(QFile::remove(folder.path() + QStringLiteral("/b.mp3")));
        TMessageCatcher catcher;
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Caption, QStringLiteral("Ошибка"));
        QVERIFY2(catcher.Boxes[0].Text.startsWith(QStringLiteral("Не удалось сохранить\nb.mp3 (")),
                 qPrintable(catcher.Boxes[0].Text));
        QCOMPARE(catcher.Boxes[0].Text.count(QLatin1Char('\n')), 1);
        for (const char* name : {"a.mp3", "c.mp3"}) {
            TSong song;
            QVERIFY(ReadSong(folder.path() + QLatin1Char('/') + QLatin1String(name), song));
            QCOMPARE(song.Year, QStringLiteral("2001"));
        }
        QCOMPARE(list->Model()->Row(1).Sub[4], QString());
    }
};

int main(int argc, char* argv[])
{
    TLyrevaneApplication app(argc, argv);
    TestEditor test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_editor.moc"
