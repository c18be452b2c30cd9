// The editor's page "Все поля": the rows of one file and of several (differing values as "<разные>"), the
// changes each file gets from added, changed, renamed and removed rows, the keyboard (Insert, F2, Delete),
// saving through the editor's batch with its one error list, and the album artist, disc and raw fields of
// real FLAC files. A small format of "NAME=value" lines stands in for the formats' raw fields.
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "platform/IniDocument.h"
#include "ui/browser/LocalFilesPage.h"
#include "ui/editor/AllFieldsPage.h"
#include "ui/editor/CheckEdit.h"
#include "ui/editor/Editor.h"
#include "ui/editor/EditorState.h"
#include "ui/window/Application.h"
#include "ui/window/MainWindow.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

using namespace ui_test;

namespace {

// The stand-in format: one "NAME=value" line per value, UTF-8.
const QString kExtension = QStringLiteral(".tfields");

TTagFields ReadLines(const QString& fileName)
{
    TTagFields fields;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fields;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        fields.push_back({line.left(equals), line.mid(equals + 1)});
    }
    return fields;
}

bool WriteLines(const QString& fileName, const TTagFields& fields)
{
    QByteArray text;
    for (const TTagField& f : fields)
        text += (f.Name + QLatin1Char('=') + f.Value + QLatin1Char('\n')).toUtf8();
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

void RegisterLinesFormat()
{
    TSongFormat format;
    format.Extensions = {kExtension};
    format.Read = [](const QString& fileName, TSong& song) {
        for (const TTagField& f : ReadLines(fileName)) {
            if (f.Name == QLatin1String("TITLE"))
                song.Title = f.Value;
            else if (f.Name == QLatin1String("ALBUMARTIST"))
                song.Band = f.Value;
        }
    };
    // No Write: a save of the raw fields alone must not write the song's fields.
    format.ReadFields = [](const QString& fileName, TTagFields& fields) {
        if (!QFileInfo::exists(fileName))
            return false;
        fields = ReadLines(fileName);
        return true;
    };
    format.WriteFields = [](const QString& fileName, const TTagFieldEdits& edits) {
        TTagFields fields = ReadLines(fileName);
        for (const TTagFieldEdit& edit : edits) {
            // The values take the place of the field's first one, or go to the end.
            auto at =
                std::find_if(fields.begin(), fields.end(), [&](const TTagField& f) { return f.Name == edit.Name; });
            qsizetype position = at - fields.begin();
            fields.erase(std::remove_if(fields.begin(), fields.end(),
                                        [&](const TTagField& f) { return f.Name == edit.Name; }),
                         fields.end());
            position = std::min<qsizetype>(position, qsizetype(fields.size()));
            for (const QString& value : edit.Values)
                fields.insert(fields.begin() + position++, {edit.Name, value});
        }
        return WriteLines(fileName, fields);
    };
    RegisterSongFormat(format);
}

QString Lines(const TTagFields& fields)
{
    QStringList lines;
    for (const TTagField& f : fields)
        lines << f.Name + QLatin1Char('=') + f.Value;
    return lines.join(QLatin1Char('|'));
}

QString Edits(const TTagFieldEdits& edits)
{
    QStringList lines;
    for (const TTagFieldEdit& e : edits)
        lines << e.Name + QLatin1Char('=') + e.Values.join(QLatin1Char(','));
    return lines.join(QLatin1Char('|'));
}

QString Rows(const TAllFields& state)
{
    QStringList lines;
    for (const TAllFieldsRow& row : state.Rows())
        lines << row.Name + QLatin1Char('=') + (row.Many ? TAllFields::ManyText() : row.Value);
    return lines.join(QLatin1Char('|'));
}

int RowOf(const TAllFields& state, const QString& name, const QString& value = QString())
{
    for (int i = 0; i < state.Rows().size(); ++i)
        if (state.Rows()[i].Name == name && (value.isNull() || state.Rows()[i].Value == value))
            return i;
    return -1;
}

}   // namespace

class TestEditorAllFields : public QObject {
    Q_OBJECT
private:
    QTemporaryDir FHome;
    QTemporaryDir FFolder;

    QString Put(const QString& name, const TTagFields& fields)
    {
        QString path = FFolder.path() + QLatin1Char('/') + name;
        [&] { QVERIFY(WriteLines(path, fields)); }();
        return path;
    }
    static TSong SongOf(const QString& path)
    {
        TSong song;
        song.FileName = path;
        ReadSong(path, song);
        return song;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", FHome.path().toUtf8());
        InitSongFormats();
        RegisterLinesFormat();
    }

    // One file: a row per value; each kind of change gives the file exactly the fields it changes, with all
    // their values.
    void oneFileRowsAndTheirChanges()
    {
        const QString a = Put(
            "a" + kExtension,
            {{"TITLE", "Песня"}, {"ARTIST", "X"}, {"ARTIST", "Y"}, {"COMMENT", "c"}, {"TXXX:Mood", "тихо; спокойно"}});
        TAllFields state;
        state.Start({0}, {a});
        while (state.Running())
            state.Step();
        QCOMPARE(Rows(state), QStringLiteral("TITLE=Песня|ARTIST=X|ARTIST=Y|COMMENT=c|TXXX:Mood=тихо; спокойно"));
        QVERIFY(!state.Changed());
        QCOMPARE(Edits(state.EditsFor(0)), QString());

        state.SetValue(RowOf(state, "ARTIST", "Y"), "Z");
        state.RemoveRow(RowOf(state, "COMMENT"));
        state.AddRow(" NEW ", "v");
        state.AddRow("", "a row still without a name");
        state.AddRow("ARTIST", "W");
        state.SetName(RowOf(state, "TITLE"), "TITLESORT");
        QVERIFY(state.Changed());
        QCOMPARE(Edits(state.EditsFor(0)), QStringLiteral("TITLE=|ARTIST=X,Z,W|COMMENT=|TITLESORT=Песня|NEW=v"));
        // An emptied value is no value.
        state.SetValue(RowOf(state, "NEW"), QString());
        QCOMPARE(Edits(state.EditsFor(0)), QStringLiteral("TITLE=|ARTIST=X,Z,W|COMMENT=|TITLESORT=Песня"));
    }

    // Several files: a field whose values differ (or that some files lack) is one "<разные>" row standing for
    // each file's own values; renamed it moves them, typed over it gives every file the one value.
    void severalFilesDifferingValuesStandForEachFilesOwn()
    {
        const QString a = Put("s1" + kExtension, {{"TITLE", "T"}, {"COMMENT", "1"}, {"ARTIST", "A"}});
        const QString b = Put("s2" + kExtension, {{"TITLE", "T"}, {"COMMENT", "2"}, {"EXTRA", "e"}, {"ARTIST", "A"}});
        const QString none = FFolder.path() + QStringLiteral("/gone") + kExtension;
        TAllFields state;
        state.Start({4, 7, 9}, {a, b, none});
        while (state.Running())
            state.Step();
        QCOMPARE(state.ReadCount(), 2);
        QCOMPARE(state.Failures().size(), 1);
        QVERIFY(state.Failures()[0].startsWith(QStringLiteral("gone.tfields (")));
        QCOMPARE(Rows(state), QStringLiteral("TITLE=T|COMMENT=<разные>|ARTIST=A|EXTRA=<разные>"));

        // Untouched, a "<разные>" row changes nothing; typing "<разные>" back over it neither.
        state.SetValue(RowOf(state, "TITLE"), "U");
        state.SetValue(RowOf(state, "COMMENT"), TAllFields::ManyText());
        QCOMPARE(Edits(state.EditsFor(0)), QStringLiteral("TITLE=U"));
        QCOMPARE(Edits(state.EditsFor(1)), QStringLiteral("TITLE=U"));

        state.SetName(RowOf(state, "COMMENT"), "DESCRIPTION");
        state.SetValue(RowOf(state, "EXTRA"), "same");
        QCOMPARE(Edits(state.EditsFor(0)), QStringLiteral("TITLE=U|COMMENT=|DESCRIPTION=1|EXTRA=same"));
        QCOMPARE(Edits(state.EditsFor(1)), QStringLiteral("TITLE=U|COMMENT=|EXTRA=same|DESCRIPTION=2"));

        QHash<int, TTagFieldEdits> edits;
        QHash<int, QString> failures;
        state.FillEdits(edits, failures);
        QCOMPARE(edits.keys().size(), 2);
        QCOMPARE(Edits(edits.value(7)), Edits(state.EditsFor(1)));
        QCOMPARE(failures.keys(), QList<int>({9}));
    }

    // The save batch with only raw changes: the songs' own fields are not written, a song without changes is
    // passed over, a failed file is listed once, and "Отмена" stops before the next song.
    void rawChangesGoThroughTheSaveBatch()
    {
        TSongs songs;
        for (int i = 0; i < 4; ++i) {
            TSong song;
            song.FileName = QStringLiteral("/music/%1.flac").arg(i);
            songs.Append(song);
        }
        TEditorValues values;
        values.WriteTags = false;
        values.FieldEdits.insert(0, {{"MOOD", {"calm"}}});
        values.FieldEdits.insert(1, {{"MOOD", {}}});
        values.FieldEdits.insert(3, {{"MOOD", {"late"}}});
        values.FieldFailures.insert(2, QStringLiteral("поля не изменены: формат файла не даёт списка полей"));
        int tagWrites = 0;
        QStringList fieldWrites;
        const TEditorWriter writer = [&](int, const TSong&, QString*) { return ++tagWrites > 0; };
        const TEditorFieldsWriter fields = [&](int index, TSong& song, const TTagFieldEdits& edits, QString* reason) {
            fieldWrites << QStringLiteral("%1:%2").arg(index).arg(Edits(edits));
            song.Title = QStringLiteral("read again");
            if (index == 1 && reason)
                *reason = QStringLiteral("отказ");
            return index != 1;
        };
        struct TStopAfter final : TProgressSink {
            int Items = 0;
            int StopAt = 0;
            void SetMaximum(int) override {}
            void SetPosition(int) override {}
            void SetItem(const QString&) override { ++Items; }
            bool Stopped() const override { return StopAt > 0 && Items > StopAt; }
        } progress;
        TEditorSaveResult result =
            SaveEditorSongs({0, 1, 2, 3}, songs, values, TSongs(), writer, progress, false, {}, {}, fields);
        QCOMPARE(tagWrites, 0);
        QCOMPARE(fieldWrites, QStringList({"0:MOOD=calm", "1:MOOD=", "3:MOOD=late"}));
        QCOMPARE(result.Written, 2);
        QCOMPARE(result.Errors, QStringLiteral("\r\n1.flac (отказ)\r\n2.flac (поля не изменены: формат файла не даёт "
                                               "списка полей)"));
        QCOMPARE(songs[0].Title, QStringLiteral("read again"));
        QCOMPARE(songs[1].Title, QString());

        fieldWrites.clear();
        progress.Items = 0;
        progress.StopAt = 1;
        result = SaveEditorSongs({0, 1, 2, 3}, songs, values, TSongs(), writer, progress, false, {}, {}, fields);
        QVERIFY(result.Stopped);
        QCOMPARE(fieldWrites, QStringList({"0:MOOD=calm"}));

        // With a standard field changed too, the song is written first and its raw changes after.
        values.WriteTags = true;
        progress.StopAt = 0;
        fieldWrites.clear();
        result = SaveEditorSongs({3}, songs, values, TSongs(), writer, progress, false, {}, {}, fields);
        QCOMPARE(tagWrites, 1);
        QCOMPARE(fieldWrites, QStringList({"3:MOOD=late"}));
    }

    // The page in the editor with the keyboard only: Insert adds a row and types its name, Tab its value;
    // F2 changes a value, Delete removes a row; the save writes exactly that and the list shows the new title.
    void pageAddsEditsAndRemovesByKeyboard()
    {
        const QString a = Put("k" + kExtension, {{"TITLE", "Old"}, {"ARTIST", "X"}, {"ARTIST", "Y"}, {"KEEP", "k"}});
        TSongListView view;
        TSongs songs;
        FillView(view, songs, {SongOf(a)});
        TEditor editor;
        editor.resize(900, 300);
        editor.show();
        editor.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        view.SelectRows({0});
        editor.ReadFiles(&view, songs);
        editor.SetCurrentPage(3);
        QCOMPARE(editor.SegmentCaption(3), QStringLiteral("Все поля"));
        TAllFieldsPage* page = editor.AllFieldsPage;
        QTableWidget* table = page->Table;
        QVERIFY(!page->Reading());
        QCOMPARE(table->rowCount(), 4);
        QCOMPARE(table->item(2, 1)->text(), QStringLiteral("Y"));

        table->setFocus();
        QTest::keyClick(table, Qt::Key_Insert);
        QCOMPARE(table->rowCount(), 5);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("MOOD"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("calm"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Enter commits once the window gets back to its events.
        QTRY_COMPARE(table->item(4, 1)->text(), QStringLiteral("calm"));
        QCOMPARE(table->item(4, 0)->text(), QStringLiteral("MOOD"));

        table->setFocus();
        table->setCurrentCell(0, 1);
        QTest::keyClick(table, Qt::Key_F2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("New"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(table->item(0, 1)->text(), QStringLiteral("New"));

        table->setFocus();
        table->setCurrentCell(1, 0);
        QTest::keyClick(table, Qt::Key_Delete);
        QCOMPARE(table->rowCount(), 4);
        QVERIFY(editor.Modified());
        QCOMPARE(editor.SegmentCaption(3), QStringLiteral("Все поля *"));
        QCOMPARE(editor.SegmentCaption(0), QStringLiteral("Стандартные поля"));

        TMessageCatcher catcher;
        QVERIFY(editor.SaveFiles(&view, songs));
        QVERIFY(catcher.Boxes.isEmpty());
        QCOMPARE(Lines(ReadLines(a)), QStringLiteral("TITLE=New|ARTIST=Y|KEEP=k|MOOD=calm"));
        // The song is what the file now holds, and the list shows it.
        QCOMPARE(songs[0].Title, QStringLiteral("New"));
        QCOMPARE(view.Model()->Row(0).Sub[1], QStringLiteral("New"));
        QVERIFY(!editor.Modified());
        QCOMPARE(table->rowCount(), 4);
    }

    // Several files through the editor: a changed field goes to all, differing values stay each file's own,
    // and a file whose fields cannot be read is named once in the error list while the others are saved.
    void severalFilesKeepTheirOwnAndFailuresAreListed()
    {
        const QString a = Put("m1" + kExtension, {{"TITLE", "T"}, {"COMMENT", "первый"}, {"ALBUMARTIST", "B"}});
        const QString b = Put("m2" + kExtension, {{"TITLE", "T"}, {"COMMENT", "второй"}, {"ALBUMARTIST", "B"}});
        const QString c = FFolder.path() + QStringLiteral("/m3.nofields");
        TSongListView view;
        TSongs songs;
        TSong third;
        third.FileName = c;
        FillView(view, songs, {SongOf(a), SongOf(b), third});
        TEditor editor;
        view.SelectRows({0, 1, 2});
        editor.SetCurrentPage(3);
        editor.ReadFiles(&view, songs);
        TAllFieldsPage* page = editor.AllFieldsPage;
        QTRY_VERIFY(!page->Reading());
        QTableWidget* table = page->Table;
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("<разные>"));
        QVERIFY(page->Status->text().contains(QStringLiteral("m3.nofields")));
        // F2 on "<разные>" starts from an empty box; Enter on it leaves the differing values as they were.
        editor.resize(900, 300);
        editor.show();
        editor.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        table->setFocus();
        table->setCurrentCell(1, 1);
        QTest::keyClick(table, Qt::Key_F2);
        auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(box);
        QCOMPARE(box->text(), QString());
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(QApplication::focusWidget() == table);
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("<разные>"));
        QVERIFY(!editor.Modified());
        table->item(2, 1)->setText(QStringLiteral("Сборник"));
        QCOMPARE(editor.SegmentCaption(3), QStringLiteral("Все поля *"));

        TMessageCatcher catcher;
        QVERIFY(!editor.SaveFiles(&view, songs));
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(
            catcher.Boxes[0].Text,
            QStringLiteral("Не удалось сохранить\nm3.nofields (поля не изменены: формат файла не даёт списка полей)"));
        QCOMPARE(Lines(ReadLines(a)), QStringLiteral("TITLE=T|COMMENT=первый|ALBUMARTIST=Сборник"));
        QCOMPARE(Lines(ReadLines(b)), QStringLiteral("TITLE=T|COMMENT=второй|ALBUMARTIST=Сборник"));
        QCOMPARE(songs[1].Band, QStringLiteral("Сборник"));
        QVERIFY(!QFileInfo::exists(c));
    }

    // Real FLAC files through the window: the album artist and "N/M" disc of the standard fields, and a raw
    // field added on "Все поля", read back by our reader and by mutagen. Needs the Vorbis comment row to keep
    // the new fields and list raw ones.
    void flacAlbumArtistDiscAndRawFieldsThroughTheWindow()
    {
        const QString probe = QStringLiteral("x.flac");
        const TSongFormat* flac = FindSongFormat(probe);
        if (!flac || !flac->ReadFields || !SongFieldStored(probe, &TSong::Band) ||
            !SongFieldStored(probe, &TSong::DiscTotal))
            QSKIP("the FLAC row does not keep the album artist, the disc total and raw fields yet");
        QTemporaryDir folder;
        const QStringList files = {folder.path() + QStringLiteral("/1.flac"),
                                   folder.path() + QStringLiteral("/2.flac")};
        for (const QString& file : files)
            QVERIFY(RunTool(QStringLiteral("ffmpeg"),
                            {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-metadata",
                             "TITLE=" + QFileInfo(file).baseName(), "-metadata", "MOOD=" + QFileInfo(file).baseName(),
                             file}));
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        w.show();
        TSongListView* list = w.LocalFilesPage->lvSongs;
        QTRY_COMPARE(list->Model()->Count(), 2);
        list->SelectRows({0, 1});
        w.Editor->Band->CheckBox()->setChecked(true);
        w.Editor->Band->Edit()->setText(QStringLiteral("Альбомный"));
        w.Editor->Disc->CheckBox()->setChecked(true);
        w.Editor->Disc->Edit()->setText(QStringLiteral("1/2"));
        w.Editor->SetCurrentPage(3);
        QTRY_VERIFY(!w.Editor->AllFieldsPage->Reading());
        w.Editor->AllFieldsPage->AddRowClick();
        QTableWidget* table = w.Editor->AllFieldsPage->Table;
        const int row = table->rowCount() - 1;
        table->item(row, 0)->setText(QStringLiteral("LABELNO"));
        table->item(row, 1)->setText(QStringLiteral("CAT-1"));
        TMessageCatcher catcher;
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        QVERIFY(catcher.Boxes.isEmpty());
        for (const QString& file : files) {
            TSong song;
            QVERIFY(ReadSong(file, song));
            QCOMPARE(song.Band, QStringLiteral("Альбомный"));
            QCOMPARE(song.Disc, QStringLiteral("1"));
            QCOMPARE(song.DiscTotal, QStringLiteral("2"));
            TTagFields fields;
            QVERIFY(ReadTagFields(file, fields));
            const QString all = Lines(fields);
            QVERIFY2(all.contains(QStringLiteral("LABELNO=CAT-1")), qPrintable(all));
            QVERIFY2(all.contains(QStringLiteral("MOOD=") + QFileInfo(file).baseName()), qPrintable(all));
            QString peer;
            QVERIFY(RunTool(QStringLiteral("/usr/bin/python3"),
                            {"-c",
                             "import sys, mutagen.flac; f = mutagen.flac.FLAC(sys.argv[1]); "
                             "print(f['albumartist'][0], f['labelno'][0])",
                             file},
                            &peer));
            QCOMPARE(peer.trimmed(), QStringLiteral("Альбомный CAT-1"));
        }
    }
};

int main(int argc, char* argv[])
{
    TLyrevaneApplication app(argc, argv);
    TestEditorAllFields test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_editor_all_fields.moc"
