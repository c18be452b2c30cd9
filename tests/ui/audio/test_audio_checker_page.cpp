// The page "Анализатор" over files made by sox, lame and flac: the check of selected songs, the entries and
// their pictures, "Очистить", and both report kinds saved through the page.
#include "UiTestSupport.h"
#include "audio/CheckerFixtures.h"
#include "metadata/CueSongs.h"
#include "metadata/SongIO.h"
#include "ui/audio/AudioCheckerPage.h"
#include "ui/window/Messages.h"
#include "ui/browser/SongListView.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

QByteArray ReadFileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}   // namespace

class TestAudioCheckerPage : public QObject {
    Q_OBJECT
private:
    QTemporaryDir FDir;
    checker_fixtures::TCheckerFixtures FFiles;

    static TSong Read(const QString& path)
    {
        TSongs songs;
        AddFileToSongs(path, songs);
        return songs[0];
    }

private Q_SLOTS:
    void initTestCase()
    {
        InitSongFormats();
        QVERIFY(FFiles.Make(FDir.path(), 2.0));
    }

    void checkShowSaveAndClear()
    {
        QStringList boxes;
        SetMessageBoxHook([&boxes](QMessageBox::Icon, const QString&, const QString& text) { boxes << text; });
        TAudioCheckerPage page;
        page.resize(900, 500);
        page.show();
        QVERIFY(!page.Hint->isHidden());
        QVERIFY(page.ResultPanel->isHidden());

        TSongListView view;
        TSongs songs;
        ui_test::FillView(view, songs, {Read(FFiles.Genuine), Read(FFiles.Transcode), Read(FFiles.Mp3)});
        view.selectAll();
        QVERIFY(page.ReadFiles(&view, songs));
        QVERIFY(boxes.isEmpty());
        QVERIFY(page.Hint->isHidden());
        QVERIFY(!page.ResultPanel->isHidden());
        QCOMPARE(page.ResultList->count(), 3);
        QVERIFY(page.ResultList->item(0)->text().startsWith(FFiles.Genuine + QStringLiteral("\nПохоже на CD")));
        QVERIFY(page.ResultList->item(1)->text().startsWith(FFiles.Transcode + QStringLiteral("\nПохоже на MP3")));
        QCOMPARE(page.ResultList->item(2)->text(),
                 FFiles.Mp3 + QStringLiteral("\nДля битрейта 128 Kbps высота спектра должна быть примерно 16 кГц"));

        // The first entry's picture shows at once; a click on another entry shows its own.
        QCOMPARE(page.PictureFile, page.Checker().Results()[0].Spectrogram);
        QVERIFY(!page.Picture->pixmap().isNull());
        const QRect second = page.ResultList->visualItemRect(page.ResultList->item(1));
        QTest::mouseClick(page.ResultList->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(page.ResultList->currentRow(), 1);
        QCOMPARE(page.PictureFile, page.Checker().Results()[1].Spectrogram);
        page.OpenPicture(false);
        auto* window = page.findChild<QDialog*>(QStringLiteral("SpectrogramWindow"));
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("transcode128 - spectrogram.png"));
        QCOMPARE(window->size(), QPixmap(page.PictureFile).size());
        window->close();

        // Both report kinds through the button, the name coming from the replaced dialog.
        QString name;
        bool html = false;
        page.AskReportName = [&](bool& asHtml) {
            asHtml = html;
            return name;
        };
        name = FDir.filePath(QStringLiteral("report"));
        page.tbSaveReport->click();
        const QString text = QString::fromUtf8(ReadFileBytes(name + QStringLiteral(".txt")));
        QCOMPARE(text.count(QLatin1Char('\n')), 6);
        QVERIFY(text.startsWith(page.ResultList->item(0)->text() + QLatin1Char('\n')));
        html = true;
        page.tbSaveReport->click();
        const QString htm = QString::fromUtf8(ReadFileBytes(name + QStringLiteral(".htm")));
        QCOMPARE(htm.count(QStringLiteral("<IMG src=\"report_files/")), 3);
        const QStringList copies = QDir(FDir.filePath(QStringLiteral("report_files"))).entryList(QDir::Files);
        QCOMPARE(copies.size(), 3);
        QVERIFY(boxes.isEmpty());
        // Saved again under the same name, the existing picture folder stops it with a box.
        page.tbSaveReport->click();
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes[0].startsWith(QStringLiteral("Не удалось создать папку (")));

        const QStringList pictures = {page.Checker().Results()[0].Spectrogram, page.Checker().Results()[1].Spectrogram};
        page.tbClear->click();
        QVERIFY(!page.Hint->isHidden());
        QCOMPARE(page.Hint->text(), QStringLiteral("Проверьте, действительно ли это lossless, а не пережатый mp3"));
        QVERIFY(page.ResultPanel->isHidden());
        QCOMPARE(page.ResultList->count(), 0);
        QVERIFY(page.Picture->pixmap().isNull());
        for (const QString& picture : pictures)
            QVERIFY(!QFileInfo::exists(picture));
        // Nothing to save once cleared: the dialog is not even asked.
        name = FDir.filePath(QStringLiteral("empty"));
        html = false;
        page.tbSaveReport->click();
        QVERIFY(!QFileInfo::exists(name + QStringLiteral(".txt")));
        SetMessageBoxHook({});
    }

    void failedSongSaysWhyAndTheOthersAreListed()
    {
        QStringList boxes;
        SetMessageBoxHook([&boxes](QMessageBox::Icon, const QString&, const QString& text) { boxes << text; });
        const QString broken = FDir.filePath(QStringLiteral("broken.flac"));
        QVERIFY(WriteFileBytes(broken, QByteArray("fLaC") + QByteArray(200, '\x11')));
        TSong bad;
        bad.FileName = broken;
        TAudioCheckerPage page;
        QVERIFY(!page.CheckSongs({bad, Read(FFiles.Silence)}));
        QCOMPARE(boxes.size(), 1);
        QVERIFY(
            boxes[0].startsWith(QStringLiteral("Ошибка\nbroken.flac - lyrevane-analyze: не удалось прочитать файл")));
        QCOMPARE(page.ResultList->count(), 1);
        QVERIFY(page.ResultList->item(0)->text().endsWith(
            QStringLiteral("Нельзя определить (тишина или слишком тихий сигнал)")));
        SetMessageBoxHook({});
    }

    // Regression: a cue sheet's track was checked on the whole image and took the verdict of the album.
    void cueTrackIsCheckedOnItsPartOfTheImage()
    {
        QStringList boxes;
        SetMessageBoxHook([&boxes](QMessageBox::Icon, const QString&, const QString& text) { boxes << text; });
        const QString image = FDir.filePath(QStringLiteral("image.flac"));
        // Genuine, transcoded and genuine again, two seconds each.
        QVERIFY(checker_fixtures::Sox({FFiles.Genuine, FFiles.Transcode, FFiles.Genuine, image, QStringLiteral("trim"),
                                       QStringLiteral("0"), QStringLiteral("6")}));
        const QString cue = FDir.filePath(QStringLiteral("image.cue"));
        QVERIFY(WriteFileBytes(cue, "FILE \"image.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                    "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n  TRACK 03 AUDIO\n"
                                    "    INDEX 01 00:04:00\n"));
        TSongs tracks;
        QVERIFY(ReadCueSongs(cue, tracks));
        QCOMPARE(tracks.Count(), 3);
        TSongListView view;
        TSongs songs;
        ui_test::FillView(view, songs, {tracks[0], tracks[1], tracks[2]});
        view.SelectRows({1, 2});
        TAudioCheckerPage page;
        QVERIFY(page.ReadFiles(&view, songs, &SharedCueSheet()));
        QVERIFY(boxes.isEmpty());
        QCOMPARE(page.ResultList->count(), 2);
        QVERIFY2(page.ResultList->item(0)->text().contains(QStringLiteral("\nПохоже на MP3")),
                 qPrintable(page.ResultList->item(0)->text()));
        QVERIFY2(page.ResultList->item(1)->text().contains(QStringLiteral("\nПохоже на CD")),
                 qPrintable(page.ResultList->item(1)->text()));

        // A track the sheet gives no start is said so and not judged on the whole image.
        TCueSheet broken = SharedCueSheet();
        broken.Tracks[1].Index[1].clear();
        page.Clear();
        QVERIFY(!page.ReadFiles(&view, songs, &broken));
        QCOMPARE(boxes, QStringList{QStringLiteral("Ошибка\nimage.flac - в листе cue нет времени INDEX 01 трека 2")});
        QCOMPARE(page.ResultList->count(), 1);
        SetMessageBoxHook({});
    }

    // What the analyser printed when it refused a file (an MP3 named ".wav") was listed as its verdict.
    void analyserErrorIsAnErrorNotAVerdict()
    {
        QStringList boxes;
        SetMessageBoxHook([&boxes](QMessageBox::Icon, const QString&, const QString& text) { boxes << text; });
        const QString fake = FDir.filePath(QStringLiteral("fake.wav"));
        QVERIFY(QFile::copy(FFiles.Mp3, fake));
        TSong song;
        song.FileName = fake;
        TAudioCheckerPage page;
        QVERIFY(!page.CheckSongs({song, Read(FFiles.Silence)}));
        QCOMPARE(boxes, QStringList{QStringLiteral("Ошибка\nfake.wav - lyrevane-analyze: это не файл WAV")});
        QCOMPARE(page.ResultList->count(), 1);
        QVERIFY(page.ResultList->item(0)->text().startsWith(FFiles.Silence));
        SetMessageBoxHook({});
    }
};

QTEST_MAIN(TestAudioCheckerPage)
#include "test_audio_checker_page.moc"
