// The converter page: its defaults and settings, the option texts its controls build, the encoder's help,
// and a conversion of selected songs ending in the final box.
#include "UiTestSupport.h"
#include "metadata/SongIO.h"
#include "platform/IniDocument.h"
#include "platform/Paths.h"
#include "ui/audio/ConverterPage.h"
#include "ui/browser/PathBar.h"
#include "ui/window/ToolHelpWindow.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

class TestConverterPage : public QObject {
    Q_OBJECT
private:
    QTemporaryDir FDir;

    void SelectAll(TSongListView& view, TSongs& songs, const QVector<TSong>& items)
    {
        ui_test::FillView(view, songs, items);
        view.selectAll();
    }

private Q_SLOTS:
    void initTestCase() { InitSongFormats(); }

    void defaultsOfEveryTarget()
    {
        TIniDocument ini;
        TConverterPage page(&ini);
        QCOMPARE(page.Target(), 0);
        QCOMPARE(page.DirBar->Path(), GetSpecialFolderPath(TSpecialFolder::Music));
        QCOMPARE(page.FileName->currentText(), QString());
        QCOMPARE(page.FileName->count(), 4);
        const QStringList expected = {QString(),
                                      QStringLiteral("-b 192 -m j"),
                                      QStringLiteral("-5"),
                                      QString(),
                                      QStringLiteral("-c2000"),
                                      QStringLiteral("-q3"),
                                      QStringLiteral("-c std -m cbr -b128"),
                                      QStringLiteral("-V91"),
                                      QStringLiteral("--bitrate 128")};
        for (int t = 0; t < kConvertTargetCount; ++t) {
            QCOMPARE(page.OptionsText(t), expected[t]);
            // What the command line takes as its default is what the page starts with.
            QCOMPARE(ConvertTargetInfo(TConvertTarget(t)).DefaultOptions, expected[t]);
        }
        QVERIFY(!page.OptionsEdit[0]);
        QVERIFY(page.OptionsEdit[1]->isHidden());
        page.OptionsToggle[1]->click();
        QVERIFY(!page.OptionsEdit[1]->isHidden());
    }

    void settingsReadAndWritten()
    {
        TIniDocument ini;
        const QString stored = FDir.path() + QStringLiteral("//sub/");
        QDir().mkpath(FDir.filePath(QStringLiteral("sub")));
        ini.WriteString(QStringLiteral("Convert"), QStringLiteral("Dir"), QStringLiteral("  ") + stored);
        ini.WriteString(QStringLiteral("Convert"), QStringLiteral("FileName"), QStringLiteral("<artist> - <title>"));
        ini.WriteInteger(QStringLiteral("Convert"), QStringLiteral("Selected"), 6);
        {
            TConverterPage page(&ini);
            QCOMPARE(page.DirBar->Path(), FDir.filePath(QStringLiteral("sub")));
            QCOMPARE(page.FileName->currentText(), QStringLiteral("<artist> - <title>"));
            QCOMPARE(page.Target(), 6);
            QVERIFY(page.TargetButtons[6]->isChecked());
            page.SelectTarget(2);
            page.FileName->setEditText(QStringLiteral("<title>"));
        }
        QCOMPARE(ini.ReadInteger(QStringLiteral("Convert"), QStringLiteral("Selected"), -1), 2);
        QCOMPARE(ini.ReadString(QStringLiteral("Convert"), QStringLiteral("FileName")), QStringLiteral("<title>"));
        QCOMPARE(ini.ReadString(QStringLiteral("Convert"), QStringLiteral("Dir")),
                 FDir.filePath(QStringLiteral("sub")));
        // A folder that is gone gives the music folder.
        ini.WriteString(QStringLiteral("Convert"), QStringLiteral("Dir"), FDir.filePath(QStringLiteral("gone")));
        TConverterPage page(&ini);
        QCOMPARE(page.DirBar->Path(), GetSpecialFolderPath(TSpecialFolder::Music));
    }

    void controlsBuildTheOptionTexts()
    {
        TIniDocument ini;
        TConverterPage page(&ini);
        page.Mp3Variable->setChecked(true);
        page.Mp3Quality->setCurrentIndex(2);
        page.Mp3Channels[2]->setChecked(true);
        QCOMPARE(page.OptionsText(1), QStringLiteral("-V 2 -m m"));
        page.FlacLevel->setValue(8);
        QCOMPARE(page.OptionsText(2), QStringLiteral("-8"));
        page.ApeMode[4]->setChecked(true);
        QCOMPARE(page.OptionsText(4), QStringLiteral("-c5000"));
        page.OggQuality->setValue(7);
        QCOMPARE(page.OptionsText(5), QStringLiteral("-q7"));

        // WMA: 320 only for the standard codec; the quality form offers its own values; lossless has none.
        QVERIFY(page.WmaValue->findText(QStringLiteral("320")) >= 0);
        page.WmaCodec[1]->setChecked(true);
        QCOMPARE(page.WmaValue->findText(QStringLiteral("320")), -1);
        QCOMPARE(page.OptionsText(6), QStringLiteral("-c pro -m cbr -b128"));
        page.WmaVariable->setChecked(true);
        QCOMPARE(page.WmaValue->currentText(), QStringLiteral("50"));
        QCOMPARE(page.OptionsText(6), QStringLiteral("-c pro -m vbr -q50"));
        page.WmaCodec[2]->setChecked(true);
        QCOMPARE(page.OptionsText(6), QStringLiteral("-c lsl"));
        QVERIFY(page.WmaRateGroup->isHidden());

        page.AacVbr->setValue(8);
        QCOMPARE(page.OptionsText(7), QStringLiteral("-V73"));
        page.AacConstant->setChecked(true);
        QCOMPARE(page.OptionsText(7), QStringLiteral("-c128"));
        page.AacCodec[1]->setChecked(true);
        QCOMPARE(page.OptionsText(7), QStringLiteral("-q 0.5"));
        QVERIFY(page.AacRateGroup->isHidden());
        page.AacQuality->setValue(0);
        QCOMPARE(page.OptionsText(7), QStringLiteral("-q 0"));
        page.SelectTarget(7);
        QCOMPARE(page.CurrentSettings().AacCodec, 1);

        page.OpusBitrate->setValue(96);
        QCOMPARE(page.OptionsText(8), QStringLiteral("--bitrate 96"));
        // Typed options are what a conversion uses.
        page.OptionsEdit[1]->setText(QStringLiteral("-V0 --noreplaygain"));
        page.SelectTarget(1);
        QCOMPARE(page.CurrentSettings().Options, QStringLiteral("-V0 --noreplaygain"));
    }

    void helpShowsTheToolsOwnText()
    {
        TIniDocument ini;
        TConverterPage page(&ini);
        page.OptionsToggle[1]->click();
        page.HelpButton[1]->click();
        QVERIFY(page.HelpWindow);
        QVERIFY(page.HelpWindow->Text->toPlainText().contains(QStringLiteral("--preset")));
        page.ShowToolHelp(6);
        QVERIFY(page.HelpWindow->Text->toPlainText().contains(QStringLiteral("wmav2")));
        QVERIFY(page.HelpWindow->Text->toPlainText().contains(QStringLiteral("WMA Pro")) ||
                page.HelpWindow->Text->toPlainText().contains(QStringLiteral("pro и lsl")));
    }

    void convertsTheSelectedSongsAndTellsTheOutcome()
    {
        const QString a = FDir.filePath(QStringLiteral("a.mp3"));
        const QString b = FDir.filePath(QStringLiteral("b.mp3"));
        QVERIFY(ui_test::MakeMp3(a, QStringLiteral("Первая"), QStringLiteral("Артист"), QStringLiteral("Альбом"), 0.3));
        QVERIFY(ui_test::MakeMp3(b, QStringLiteral("Вторая"), QStringLiteral("Артист"), QStringLiteral("Альбом"), 0.3));
        TSongs read;
        AddFileToSongs(a, read);
        AddFileToSongs(b, read);
        TIniDocument ini;
        const QString out = FDir.filePath(QStringLiteral("out"));
        TConverterPage page(&ini);
        page.DirBar->SetPath(out, false);
        page.FileName->setEditText(QStringLiteral("<artist>\\<title>"));
        page.SelectTarget(int(TConvertTarget::Flac));
        TSongListView view;
        TSongs songs;
        SelectAll(view, songs, {read[0], read[1]});
        {
            ui_test::TMessageCatcher boxes;
            QVERIFY(page.Convert(&view, songs));
            QCOMPARE(boxes.Boxes.size(), 1);
            QCOMPARE(boxes.Boxes[0].Icon, QMessageBox::Information);
            QCOMPARE(boxes.Boxes[0].Caption, QStringLiteral("Конвертирование"));
            QCOMPARE(boxes.Boxes[0].Text, QStringLiteral("Конвертирование успешно завершено"));
        }
        for (const char* name : {"Первая", "Вторая"}) {
            TSong song;
            QVERIFY(ReadSong(out + QStringLiteral("/Артист/") + QString::fromUtf8(name) + QStringLiteral(".flac"),
                             song));
            QCOMPARE(song.Title, QString::fromUtf8(name));
        }

        // Into MP3 with a failing option: one warning box naming both songs in list order.
        page.SelectTarget(int(TConvertTarget::Mp3));
        page.OptionsEdit[1]->setText(QStringLiteral("--no-such-option"));
        ui_test::TMessageCatcher boxes;
        QVERIFY(!page.Convert(&view, songs));
        QCOMPARE(boxes.Boxes.size(), 1);
        QCOMPARE(boxes.Boxes[0].Icon, QMessageBox::Warning);
        QVERIFY(boxes.Boxes[0].Text.startsWith(QStringLiteral("Ошибка\na.mp3 (ошибка конвертирования")));
        QVERIFY(boxes.Boxes[0].Text.contains(QStringLiteral("\nb.mp3 (ошибка конвертирования")));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/Артист/Первая.mp3")));
    }

    // Regression: the window converted the whole image for a cue track, having no cut range for it.
    void cueTrackIsCutOutOfItsImage()
    {
        const QString image = FDir.filePath(QStringLiteral("image.flac"));
        // Noise: a cut a frame off would not match.
        QVERIFY(ui_test::RunTool(QStringLiteral("ffmpeg"),
                                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                  QStringLiteral("anoisesrc=d=1:r=44100:a=0.5:seed=7"), QStringLiteral("-ac"),
                                  QStringLiteral("2"), QStringLiteral("-sample_fmt"), QStringLiteral("s16"), image}));
        const QString cue = FDir.filePath(QStringLiteral("image.cue"));
        QFile sheet(cue);
        QVERIFY(sheet.open(QIODevice::WriteOnly));
        sheet.write("FILE \"image.flac\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                    "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 00 00:00:15\n    INDEX 01 00:00:20\n"
                    "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 00:00:50\n");
        sheet.close();
        TSongs read;
        QVERIFY(ReadCueSongs(cue, read));
        QCOMPARE(read.Count(), 3);

        TIniDocument ini;
        const QString out = FDir.filePath(QStringLiteral("cut"));
        TConverterPage page(&ini);
        page.DirBar->SetPath(out, false);
        page.SelectTarget(int(TConvertTarget::Wav));
        TSongListView view;
        TSongs songs;
        ui_test::FillView(view, songs, {read[0], read[1], read[2]});
        view.SelectRows({1});
        {
            ui_test::TMessageCatcher boxes;
            QVERIFY(page.Convert(&view, songs, cue));
        }
        // Named as the command line names a cut track; the gap before track 3 stays with track 2.
        const QString track = out + QStringLiteral("/02 - Two.wav");
        QVERIFY(QFileInfo::exists(track));
        const QByteArray whole = Pcm(image);
        const qint64 bytesPerFrame = 588 * 4;
        QCOMPARE(Pcm(track), whole.mid(20 * bytesPerFrame, 30 * bytesPerFrame));

        // A track without a time to cut at is refused, not converted whole.
        QVERIFY(sheet.open(QIODevice::WriteOnly | QIODevice::Truncate));
        sheet.write("FILE \"image.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                    "  TRACK 02 AUDIO\n    TITLE \"Bad\"\n");
        sheet.close();
        QVERIFY(ReadCueSongs(cue, read));
        ui_test::FillView(view, songs, {read[0], read[1]});
        view.SelectRows({1});
        ui_test::TMessageCatcher boxes;
        QVERIFY(!page.Convert(&view, songs, cue));
        QCOMPARE(boxes.Boxes.size(), 1);
        QCOMPARE(boxes.Boxes[0].Icon, QMessageBox::Warning);
        QCOMPARE(boxes.Boxes[0].Text, QStringLiteral("Ошибка\nimage.flac (в листе cue нет времени INDEX 01 трека 2)"));
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 1);
    }

private:
    // The samples of a file as 16-bit stereo, decoded by ffmpeg.
    QByteArray Pcm(const QString& path)
    {
        const QString raw = FDir.filePath(QStringLiteral("decoded.raw"));
        if (!ui_test::RunTool(QStringLiteral("ffmpeg"),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                               QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("s16le"),
                               QStringLiteral("-ac"), QStringLiteral("2"), raw}))
            return {};
        QFile file(raw);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

QTEST_MAIN(TestConverterPage)
#include "test_converter_page.moc"
