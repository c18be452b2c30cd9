// The re-encode window over an MP3 whose only text is an ID3v1 tag written in Windows-1251.
#include "UiTestSupport.h"

#include "metadata/SongIO.h"
#include "platform/CodePage.h"
#include "platform/CodePageDetect.h"
#include "ui/patterns/RecodeDialog.h"

#include <QComboBox>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

QByteArray ID3v1(const QByteArray& title, const QByteArray& artist, const QByteArray& album)
{
    QByteArray tag(128, '\0');
    tag.replace(0, 3, "TAG");
    tag.replace(3, title.size(), title);
    tag.replace(33, artist.size(), artist);
    tag.replace(63, album.size(), album);
    tag[127] = char(255);
    return tag;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}   // namespace

class TestRecodeDialog : public QObject {
    Q_OBJECT
private:
    QTemporaryDir FDir;
    QString FFile;
    const QString FTitle = QStringLiteral("Звезда по имени Солнце");

private Q_SLOTS:
    void initTestCase()
    {
        InitSongFormats();
        SetAnsiCodePage(QStringLiteral("1252"));
        FFile = FDir.filePath(QStringLiteral("song.mp3"));
        QVERIFY(ui_test::MakeMp3(FFile, QString(), QString(), QString()));
        QFile f(FFile);
        QVERIFY(f.open(QIODevice::Append));
        f.write(ID3v1(EncodeCodePage(FTitle, 1251), EncodeCodePage(QStringLiteral("Кино"), 1251),
                      EncodeCodePage(QStringLiteral("Группа крови"), 1251)));
    }

    void showsOldBesideNewAndFollowsTheChosenCodePage()
    {
        TRecodeDialog window(nullptr, PlanRecode({FFile}));
        QTreeWidget* tree = window.Tree();
        QCOMPARE(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* row = tree->topLevelItem(0);
        QCOMPARE(row->checkState(0), Qt::Checked);
        QTreeWidgetItem* title = nullptr;
        for (int i = 0; i < row->childCount(); ++i)
            if (row->child(i)->text(0) == QStringLiteral("Название"))
                title = row->child(i);
        QVERIFY(title);
        QCOMPARE(title->text(2), DecodeCodePage(EncodeCodePage(FTitle, 1251), 1252));
        QCOMPARE(title->text(3), FTitle);

        // One song's own choice, then one for all through the box above the list.
        window.SetCodePage(0, kCodePageKoi8R);
        QCOMPARE(window.Items()[0].CodePage, kCodePageKoi8R);
        title = window.Tree()->topLevelItem(0)->child(0);
        QCOMPARE(title->text(3), DecodeCodePage(EncodeCodePage(FTitle, 1251), kCodePageKoi8R));
        window.AllPages()->setCurrentIndex(window.AllPages()->findData(0));
        window.AllPages()->setCurrentIndex(window.AllPages()->findData(1251));
        QCOMPARE(window.Items()[0].CodePage, 1251);
        QCOMPARE(window.Tree()->topLevelItem(0)->child(0)->text(3), FTitle);
    }

    // The window showed the fields as "Title", "Artist", "Album" and cut its code page box to "Автоматически (Wi…".
    void fieldsAreNamedInRussianAndTheCodePageBoxIsNotCut()
    {
        TRecodeDialog window(nullptr, PlanRecode({FFile}));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTreeWidgetItem* row = window.Tree()->topLevelItem(0);
        QStringList names;
        for (int i = 0; i < row->childCount(); ++i)
            names << row->child(i)->text(0);
        QCOMPARE(names, QStringList({"Название", "Исполнитель", "Альбом"}));
        auto* box = qobject_cast<QComboBox*>(window.Tree()->itemWidget(row, 1));
        QVERIFY(box);
        QCOMPARE(box->currentText(), QStringLiteral("Автоматически (Windows-1251)"));
        QVERIFY2(box->width() >= box->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(box->width()).arg(box->sizeHint().width())));
        QVERIFY(window.Tree()->visualItemRect(row).right() >= box->geometry().right());
    }

    void runWritesUnicodeAndKeepsTheAudio()
    {
        const QByteArray before = ReadAll(FFile);
        const qsizetype audio = before.indexOf("\xFF\xFB");
        QVERIFY(audio >= 0);
        const QByteArray frames = before.mid(audio, before.size() - 128 - audio);

        TRecodeDialog window(nullptr, PlanRecode({FFile}));
        ui_test::TMessageCatcher boxes;
        QVERIFY(window.Run());
        QCOMPARE(window.Result().Written, 1);
        QVERIFY(boxes.Boxes.isEmpty());

        // Read back under a code page that would garble 8-bit text: the fields are Unicode now.
        SetAnsiCodePage(QStringLiteral("866"));
        TSong song;
        QVERIFY(ReadSong(FFile, song));
        QCOMPARE(song.Title, FTitle);
        QCOMPARE(song.Album, QStringLiteral("Группа крови"));
        const QByteArray after = ReadAll(FFile);
        QVERIFY(after.contains(frames));
        QCOMPARE(after.right(128).mid(3, 22), EncodeCodePage(FTitle, 1251));
        SetAnsiCodePage(QStringLiteral("1252"));
    }
};

QTEST_MAIN(TestRecodeDialog)
#include "test_recode_dialog.moc"
