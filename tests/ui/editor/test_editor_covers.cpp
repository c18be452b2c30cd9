// The editor's cover and lyrics pages: pictures taken as they are or converted once, the save writing,
// deleting or keeping the cover of each song (one undo batch with the tags), the comparison of several
// files' covers, lyrics text files in UTF-8 and the 8-bit code page; and the whole road over real files of
// every format with covers, judged by mutagen.
#include "metadata/CoverPicture.h"
#include "metadata/Covers.h"
#include "metadata/Pictures.h"
#include "metadata/SongIO.h"
#include "platform/CodePage.h"
#include "platform/IniDocument.h"
#include "platform/UndoJournal.h"
#include "ui/window/Application.h"
#include "ui/editor/CheckEdit.h"
#include "ui/editor/CoverPage.h"
#include "ui/window/SharedMenus.h"
#include "ui/editor/Editor.h"
#include "ui/editor/EditorState.h"
#include "ui/browser/LocalFilesPage.h"
#include "ui/editor/LyricsPage.h"
#include "ui/window/MainWindow.h"
#include "ui/editor/PicturePreview.h"
#include "UiTestSupport.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

using namespace ui_test;

namespace {

QByteArray Sha(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

// Every picture of one file as mutagen sees it: [{"type", "sha", "mime"}...] in stored order.
QJsonArray AllPictures(const QString& file)
{
    QString output;
    if (!RunTool(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(LYREVANE_SOURCE_DIR "/tests/support/list_pictures.py"), file}, &output)) {
        qWarning("%s", qPrintable(output));
        return {};
    }
    return QJsonDocument::fromJson(output.toUtf8()).object().value(file).toArray();
}

// The first picture of each file as mutagen sees it: {"count", "sha"}; count 0 for none.
QJsonObject FirstPictures(const QStringList& files)
{
    QString output;
    if (!RunTool(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(LYREVANE_SOURCE_DIR "/tests/support/list_pictures.py")} + files, &output)) {
        qWarning("%s", qPrintable(output));
        return {};
    }
    const QJsonObject all = QJsonDocument::fromJson(output.toUtf8()).object();
    QJsonObject first;
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonArray pictures = it.value().toArray();
        const QString sha = pictures.isEmpty() ? QString()
                                               : pictures[0].toObject().value(QStringLiteral("sha")).toString();
        first.insert(it.key(),
                     QJsonObject{{QStringLiteral("count"), int(pictures.size())}, {QStringLiteral("sha"), sha}});
    }
    return first;
}

QByteArray FileBytes(const QString& path);

TTagPicture FilePictureOf(const TEditor* editor, int index) { return editor->FilePictures()[size_t(index)]; }

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A picture with a red left half and a right half that is transparent where the format can say so.
QImage HalfRed(int width = 40, int height = 30)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    return image;
}

QByteArray Encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        qWarning("cannot write %s: %s", format, qPrintable(writer.errorString()));
    return bytes;
}

// RGB of pixel (x, y) of a loaded picture.
QColor PixelOf(const TCoverPicture& picture, int x, int y)
{
    const char* p = picture.Pixels().constData() + (qsizetype(y) * picture.Width() + x) * 3;
    return QColor(uchar(p[0]), uchar(p[1]), uchar(p[2]));
}

bool Near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 40;
}

// A second of tone in each format that keeps covers, made by the real encoders.
QStringList MakeEveryFormat(const QString& folder)
{
    QTemporaryDir scratch;
    // The Monkey's Audio encoder takes only names ending in ".wav".
    const QString wav = scratch.filePath(QStringLiteral("source.wav"));
    const auto ffmpeg = [](const QStringList& args) {
        return RunTool(QStringLiteral("ffmpeg"),
                       QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + args);
    };
    if (!ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-ac"), QStringLiteral("2"),
                 QStringLiteral("-f"), QStringLiteral("wav"), wav}))
        return {};
    QStringList files;
    const struct {
        const char* Name;
        const char* Codec;
    } encoded[] = {{"3 song.wav", "pcm_s16le"}, {"4 song.flac", "flac"}, {"5 song.ogg", "libvorbis"},
                   {"6 song.opus", "libopus"},  {"7 song.m4a", "aac"},   {"9 song.wma", "wmav2"}};
    const QString mp3 = folder + QStringLiteral("/1 song.mp3");
    if (!MakeMp3(mp3, QStringLiteral("Song"), QStringLiteral("Band"), QStringLiteral("Album")))
        return {};
    files << mp3;
    for (const auto& e : encoded) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(e.Name);
        if (!ffmpeg({QStringLiteral("-i"), wav, QStringLiteral("-c:a"), QLatin1String(e.Codec), path}))
            return {};
        files << path;
    }
    const QString ape = folder + QStringLiteral("/8 song.ape");
    if (!RunTool(QStringLiteral("java"), {QStringLiteral("-jar"), QStringLiteral("/usr/share/java/jmac.jar"),
                                          QStringLiteral("c2"), wav, ape}) ||
        !QFileInfo(ape).size())
        return {};
    files << ape;
    files.sort();
    return files;
}

TSong SongOf(const QString& file)
{
    TSong song;
    ReadSong(file, song);
    return song;
}

}   // namespace

class TestEditorCovers : public QObject {
    Q_OBJECT
private:
    QTemporaryDir FHome;

    // A window over Folder with every row selected and the cover page shown.
    static void OpenOnCoverPage(TMainWindow& w, int rows)
    {
        w.show();
        QTRY_COMPARE(w.LocalFilesPage->lvSongs->Model()->Count(), rows);
        QVector<int> all;
        for (int i = 0; i < rows; ++i)
            all << i;
        w.LocalFilesPage->lvSongs->SelectRows(all);
        w.Editor->SetCurrentPage(2);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", FHome.path().toUtf8());
        InitSongFormats();
        SetSharedMenus(new TSharedMenus(this));
    }

    void lyricsTextFilesInEveryEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("lyrics");
        const QString verse = QStringLiteral("Куплет один\r\nПрипев");
        QTest::newRow("UTF-8, LF, final break")
            << QByteArray("\xD0\x9A\xD1\x83\xD0\xBF\xD0\xBB\xD0\xB5\xD1\x82 "
                          "\xD0\xBE\xD0\xB4\xD0\xB8\xD0\xBD\n\xD0\x9F\xD1\x80\xD0\xB8"
                          "\xD0\xBF\xD0\xB5\xD0\xB2\n")
            << verse;
        QTest::newRow("UTF-8 with mark, CR LF") << (QByteArray("\xEF\xBB\xBF") + verse.toUtf8()) << verse;
        QTest::newRow("UTF-16 LE with mark")
            << (QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(verse.utf16()), verse.size() * 2))
            << verse;
        QTest::newRow("CP1251, CR line ends")
            << QByteArray("\xCA\xF3\xEF\xEB\xE5\xF2 \xEE\xE4\xE8\xED\r\xCF\xF0\xE8\xEF\xE5\xE2") << verse;
        QTest::newRow("Latin-1 looking bytes stay 8-bit") << QByteArray("caf\xE9") << QStringLiteral("cafй");
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void lyricsTextFilesInEveryEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, lyrics);
        SetAnsiCodePage(QStringLiteral("1251"));
        QCOMPARE(LyricsFromText(bytes), lyrics);
        // Written back as UTF-8 lines, they read the same.
        QCOMPARE(LyricsFromText(LyricsToText(lyrics)), lyrics);
        if (!lyrics.isEmpty())
            QVERIFY(LyricsToText(lyrics).endsWith('\n') && !LyricsToText(lyrics).contains('\r'));
    }

    void picturesAreKeptOrConvertedOnce_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<bool>("transparent");
        QTest::newRow("png") << QByteArray("png") << true;
        QTest::newRow("gif") << QByteArray("gif") << false;
        QTest::newRow("bmp") << QByteArray("bmp") << false;
        QTest::newRow("webp") << QByteArray("webp") << true;
    }

    void picturesAreKeptOrConvertedOnce()
    {
        QFETCH(QByteArray, format);
        QFETCH(bool, transparent);
        QByteArray bytes;
        if (format == "gif") {
            // Qt reads GIF but does not write it; ffmpeg makes one with a transparent colour.
            QTemporaryDir dir;
            const QString png = dir.filePath(QStringLiteral("a.png")), gif = dir.filePath(QStringLiteral("a.gif"));
            QVERIFY(WriteBytes(png, Encoded(HalfRed(), "png")));
            QVERIFY(RunTool(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"),
                                                       QStringLiteral("-y"), QStringLiteral("-i"), png, gif}));
            bytes = FileBytes(gif);
        } else {
            QVERIFY2(QImageWriter::supportedImageFormats().contains(format),
                     "no support for the format in Qt (qt6-image-formats-plugins)");
            bytes = Encoded(HalfRed(), format.constData());
        }
        QVERIFY(!bytes.isEmpty());
        TCoverPicture picture;
        QString error;
        QVERIFY2(LoadCoverPictureBytes(bytes, QStringLiteral("x"), picture, &error), qPrintable(error));
        QCOMPARE(picture.Width(), 40);
        QCOMPARE(picture.Height(), 30);
        // A PNG stays the PNG it was; the other kinds become a JPEG.
        QCOMPARE(picture.Bytes() == bytes, format == "png");
        QCOMPARE(picture.MimeType(), format == "png" ? QByteArray("image/png") : QByteArray("image/jpeg"));
        const QByteArray jpeg = picture.JpegBytes();
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        // Encoded once: every later write gets these very bytes.
        QCOMPARE(picture.JpegBytes(), jpeg);
        TCoverPicture copy = picture;
        QCOMPARE(copy.JpegBytes(), jpeg);
        QVERIFY(Near(PixelOf(picture, 5, 15), Qt::red));
        if (transparent)
            QVERIFY(Near(PixelOf(picture, 35, 15), Qt::white));
    }

    void whatIsNoPictureIsRefusedAndAJpegKeptAsItIs()
    {
        QTemporaryDir dir;
        const QByteArray jpeg = Encoded(HalfRed().convertToFormat(QImage::Format_RGB32), "jpeg");
        const QString jpegPath = dir.filePath(QStringLiteral("a.jpg"));
        QVERIFY(WriteBytes(jpegPath, jpeg));
        TCoverPicture picture;
        QString error;
        QVERIFY(LoadCoverPictureFile(jpegPath, picture, &error));
        QCOMPARE(picture.JpegBytes(), jpeg);
        const struct {
            const char* Name;
            QByteArray Bytes;
        } bad[] = {{"text.jpg", QByteArray("not a picture at all\n")},
                   {"cut.jpg", jpeg.left(jpeg.size() / 3)},
                   {"empty.png", QByteArray()},
                   {"cut.png", Encoded(HalfRed(), "png").left(60)}};
        for (const auto& b : bad) {
            const QString path = dir.filePath(QLatin1String(b.Name));
            QVERIFY(WriteBytes(path, b.Bytes));
            error.clear();
            QVERIFY2(!LoadCoverPictureFile(path, picture, &error), b.Name);
            QVERIFY(!error.isEmpty());
            QCOMPARE(picture.JpegBytes(), jpeg);
        }
        QVERIFY(!LoadCoverPictureFile(dir.filePath(QStringLiteral("missing.jpg")), picture, &error));
        QVERIFY(!LoadCoverPictureFile(dir.path(), picture, &error));
    }

    void saveWritesDeletesOrKeepsTheCoverAfterTheTags_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("keep") << int(ccKeep) << QStringList{"tags 0", "tags 1", "tags 2"};
        QTest::newRow("write") << int(ccWrite) << QStringList{"tags 0", "cover 0 1", "tags 1", "tags 2", "cover 2 1"};
        QTest::newRow("delete") << int(ccDelete) << QStringList{"tags 0", "cover 0 2", "tags 1", "tags 2", "cover 2 2"};
    }

    // Song 1 cannot be written: its cover is left alone. Song 2's cover fails: it is reported, its tags stay.
    void saveWritesDeletesOrKeepsTheCoverAfterTheTags()
    {
        QFETCH(int, change);
        QFETCH(QStringList, calls);
        QTemporaryDir undo;
        TUndoSettings settings;
        settings.Folder = undo.path();
        SetUndoSettings(settings);
        TSongs songs;
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
            TSong song;
            song.FileName = QStringLiteral("/music/") + QLatin1String(name);
            songs.Append(song);
        }
        TEditorValues values;
        values.Editing[efTitle] = true;
        values.Text[efTitle] = QStringLiteral("New");
        values.Cover = TCoverChange(change);
        QVERIFY(values.Picture.LoadFromJpeg(Encoded(HalfRed().convertToFormat(QImage::Format_RGB32), "jpeg")));
        QStringList seen;
        bool batchActive = true;
        TNullProgress progress;
        const TEditorSaveResult result = SaveEditorSongs(
            {0, 1, 2}, songs, values, TSongs(),
            [&](int index, const TSong&, QString* reason) {
                batchActive = batchActive && UndoBatchActive();
                seen << QStringLiteral("tags %1").arg(index);
                *reason = QStringLiteral("locked");
                return index != 1;
            },
            progress, false, {},
            [&](int index, const TSong& song, TCoverChange what, const TCoverPicture& picture, QString* reason) {
                batchActive = batchActive && UndoBatchActive();
                seen << QStringLiteral("cover %1 %2").arg(index).arg(int(what));
                if (what == ccWrite && picture.JpegBytes() != values.Picture.JpegBytes())
                    seen << QStringLiteral("another picture");
                if (song.Title != QLatin1String("New"))
                    seen << QStringLiteral("the song before its edit");
                *reason = QStringLiteral("disk full");
                return index != 2;
            });
        QCOMPARE(seen, calls);
        QVERIFY(batchActive);
        QVERIFY(!UndoBatchActive());
        QCOMPARE(songs[2].Title, QStringLiteral("New"));
        QCOMPARE(songs[1].Title, QString());
        QVERIFY(result.Errors.contains(QStringLiteral("b.mp3 (locked)")));
        QCOMPARE(result.Errors.contains(QStringLiteral("c.mp3 (disk full)")), change != ccKeep);
        SetUndoSettings(TUndoSettings());
    }

    void coverChangeAndCaption()
    {
        TCoverPicture none, picture;
        QVERIFY(picture.LoadFromJpeg(Encoded(HalfRed(64, 48).convertToFormat(QImage::Format_RGB32), "jpeg")));
        QCOMPARE(CoverChangeFor(false, picture), ccKeep);
        QCOMPARE(CoverChangeFor(false, none), ccKeep);
        QCOMPARE(CoverChangeFor(true, picture), ccWrite);
        QCOMPARE(CoverChangeFor(true, none), ccDelete);
        QCOMPARE(CoverCaption(picture), QStringLiteral("Обложка 64x48"));
        QCOMPARE(CoverCaption(none), QStringLiteral("Нет обложки"));
        QVERIFY(IsCoverPictureFileName(QStringLiteral("/a/B.JPEG")));
        QVERIFY(IsCoverPictureFileName(QStringLiteral("b.webp")));
        QVERIFY(!IsCoverPictureFileName(QStringLiteral("b.txt")));
        QVERIFY(!IsCoverPictureFileName(QStringLiteral("jpg")));
    }

    // Three files, the second with another cover: the comparison stops there; the shared picture stays.
    void surveyTellsWhetherCoversDiffer()
    {
        QTemporaryDir dir;
        QStringList files;
        for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
            files << dir.filePath(QLatin1String(name));
            QVERIFY(MakeMp3(files.last(), QStringLiteral("T"), QStringLiteral("A"), QStringLiteral("B")));
        }
        TCoverSurvey survey;
        survey.Start(files);
        while (survey.Running())
            survey.Step();
        QCOMPARE(survey.Agreement(), caNoneHasOne);

        const QByteArray a = Encoded(HalfRed().convertToFormat(QImage::Format_RGB32), "jpeg");
        const QByteArray b = Encoded(HalfRed(20, 20).convertToFormat(QImage::Format_RGB32), "jpeg");
        for (int i = 0; i < 3; ++i) {
            QVERIFY(CoverPicture().LoadFromJpeg(i == 1 ? b : a));
            QVERIFY(WriteCover(files[i]));
        }
        const QByteArray shared = CoverPicture().JpegBytes();
        survey.Start(files);
        QCOMPARE(survey.Agreement(), caUnknown);
        survey.Step();
        survey.Step();
        QVERIFY(!survey.Running());
        QCOMPARE(survey.Position(), 3);
        QCOMPARE(survey.Agreement(), caSomeDiffer);
        QCOMPARE(CoverPicture().JpegBytes(), shared);

        QVERIFY(CoverPicture().LoadFromJpeg(a));
        QVERIFY(WriteCover(files[1]));
        survey.Start(files);
        while (survey.Running())
            survey.Step();
        QCOMPARE(survey.Agreement(), caAllSame);
        QVERIFY(!CoverAgreementText(caAllSame).isEmpty());
        QVERIFY(CoverAgreementText(caUnknown).isEmpty());
    }

    // The whole road: every format at once, a cover from the folder's pictures, saved; mutagen finds the
    // same JPEG bytes in every file; a save with the box unticked keeps them; deleting removes them all.
    void coverOfEveryFormatThroughThePage()
    {
        QTemporaryDir folder;
        const QStringList files = MakeEveryFormat(folder.path());
        QCOMPARE(files.size(), 8);
        const QByteArray jpeg = Encoded(HalfRed(64, 48).convertToFormat(QImage::Format_RGB32), "jpeg");
        QVERIFY(WriteBytes(folder.filePath(QStringLiteral("cover.jpg")), jpeg));
        QVERIFY(WriteBytes(folder.filePath(QStringLiteral("Back.JPEG")), jpeg));
        QVERIFY(WriteBytes(folder.filePath(QStringLiteral("scan.png")), Encoded(HalfRed(), "png")));
        QTemporaryDir undo;
        TUndoSettings settings;
        settings.Folder = undo.path();
        SetUndoSettings(settings);

        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        OpenOnCoverPage(w, 8);
        TEditor* editor = w.Editor;
        TCoverPage* page = editor->CoverPage;
        QVERIFY(page->isVisible());
        QVERIFY(page->cbWriteCover->isVisible());
        QVERIFY(!page->cbWriteCover->isChecked());
        QCOMPARE(page->Caption->text(), QStringLiteral("Нет обложки"));
        QTRY_COMPARE(page->Agreement->text(), CoverAgreementText(caNoneHasOne));
        QVERIFY(!page->lvPictures->isEnabled());   // the list is of one file

        // The folder's pictures of every kind the cover page takes, sorted, as quick choices: the menu listed
        // JPEG files alone.
        QVERIFY(WriteBytes(folder.filePath(QStringLiteral("thumb.BMP")), Encoded(HalfRed(), "bmp")));
        QVERIFY(WriteBytes(folder.filePath(QStringLiteral("notes.txt")), "not a picture"));
        editor->BuildFolderMenu();
        QStringList entries;
        for (QAction* action : page->pmImageFolder->actions())
            entries << action->text();
        QCOMPARE(entries, (QStringList{"Back.JPEG", "cover.jpg", "scan.png", "thumb.BMP"}));
        page->pmImageFolder->actions().at(1)->trigger();
        QCOMPARE(page->Caption->text(), QStringLiteral("Обложка 64x48"));
        QVERIFY(page->cbWriteCover->isChecked());
        QVERIFY(!page->Panel->Grey());
        QCOMPARE(editor->SegmentCaption(2), QStringLiteral("Обложка *"));

        TMessageCatcher catcher;
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        QVERIFY2(catcher.Boxes.isEmpty(), catcher.Boxes.isEmpty() ? "" : qPrintable(catcher.Boxes[0].Text));
        QJsonObject pictures = FirstPictures(files);
        for (const QString& file : files) {
            const QJsonObject first = pictures.value(file).toObject();
            QCOMPARE(first.value(QStringLiteral("count")).toInt(), 1);
            QVERIFY2(first.value(QStringLiteral("sha")).toString().toLatin1() == Sha(jpeg), qPrintable(file));
        }
        // One undo batch holds the tags and covers of the save.
        const QVector<TUndoBatchInfo> batches = ListUndoBatches();
        QCOMPARE(batches.size(), 1);
        QCOMPARE(batches[0].Operation, QStringLiteral("Сохранение тегов"));
        // Read again: the same cover for all, in grey until something is decided.
        QCOMPARE(editor->SegmentCaption(2), QStringLiteral("Обложка"));
        QVERIFY(!page->cbWriteCover->isChecked());
        QVERIFY(page->Panel->Grey());
        QCOMPARE(page->Caption->text(), QStringLiteral("Обложка 64x48"));
        QTRY_COMPARE(page->Agreement->text(), CoverAgreementText(caAllSame));

        // Another field saved with the box unticked keeps every cover.
        editor->Album->CheckBox()->setChecked(true);
        editor->Album->SetText(QStringLiteral("Other"));
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        QVERIFY(catcher.Boxes.isEmpty());
        pictures = FirstPictures(files);
        for (const QString& file : files) {
            QCOMPARE(SongOf(file).Album, QStringLiteral("Other"));
            QCOMPARE(pictures.value(file).toObject().value(QStringLiteral("count")).toInt(), 1);
        }

        QTest::mouseClick(page->tbImageDel, Qt::LeftButton);
        QVERIFY(page->cbWriteCover->isChecked());
        QCOMPARE(page->Caption->text(), QStringLiteral("Нет обложки"));
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        QVERIFY(catcher.Boxes.isEmpty());
        pictures = FirstPictures(files);
        for (const QString& file : files) {
            QCOMPARE(pictures.value(file).toObject().value(QStringLiteral("count")).toInt(), 0);
            QCOMPARE(SongOf(file).Album, QStringLiteral("Other"));
        }
        QTRY_COMPARE(page->Agreement->text(), CoverAgreementText(caNoneHasOne));
        SetUndoSettings(TUndoSettings());
    }

    // One song: a PNG dropped is kept as it is, the hidden box is ticked all the same, the file gets exactly
    // those bytes; other drops do nothing or say why; the preview shows the picture in colour.
    void droppedPictureOnOneSong()
    {
        QTemporaryDir folder;
        const QString mp3 = folder.filePath(QStringLiteral("one.mp3"));
        QVERIFY(MakeMp3(mp3, QStringLiteral("T"), QStringLiteral("A"), QStringLiteral("B")));
        const QString png = folder.filePath(QStringLiteral("art.PNG"));
        QVERIFY(WriteBytes(png, Encoded(HalfRed(), "png")));
        const QString notes = folder.filePath(QStringLiteral("notes.txt"));
        QVERIFY(WriteBytes(notes, "text"));
        const QString fake = folder.filePath(QStringLiteral("fake.jpg"));
        QVERIFY(WriteBytes(fake, "not a picture"));
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        OpenOnCoverPage(w, 1);
        TEditor* editor = w.Editor;
        TCoverPage* page = editor->CoverPage;
        QVERIFY(!page->cbWriteCover->isVisible());
        QCOMPARE(page->Caption->text(), QStringLiteral("Нет обложки"));
        TMessageCatcher catcher;

        const auto drop = [&](const QString& path) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile(png)});
            editor->ImageDrop(&data);
        };
        drop(notes);
        QVERIFY(!page->cbWriteCover->isChecked());
        QVERIFY(catcher.Boxes.isEmpty());
        drop(fake);
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(catcher.Boxes[0].Caption, QStringLiteral("Application error"));
        QVERIFY(!editor->Modified());
        QVERIFY(editor->Cover().IsEmpty());
        catcher.Boxes.clear();

        drop(png);
        QVERIFY(page->cbWriteCover->isChecked());
        QCOMPARE(page->Caption->text(), QStringLiteral("Обложка 40x30"));
        // Kept as the PNG it is.
        const QByteArray converted = editor->Cover().Bytes();
        QCOMPARE(converted, FileBytes(png));

        QImage previewed;
        editor->Dialogs.Preview = [&](const QImage& picture) { previewed = picture; };
        QTest::mouseClick(page->Panel, Qt::LeftButton);
        QCOMPARE(previewed.size(), QSize(40, 30));

        const QString saved = folder.filePath(QStringLiteral("saved.png"));
        editor->Dialogs.SavePicture = [&](const QString& proposed) {
            return proposed == folder.filePath(QStringLiteral("cover.png")) ? saved : QString();
        };
        QTest::mouseClick(page->tbImageSave, Qt::LeftButton);
        QCOMPARE(FileBytes(saved), converted);

        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        QVERIFY(catcher.Boxes.isEmpty());
        const QJsonObject first = FirstPictures({mp3}).value(mp3).toObject();
        QCOMPARE(first.value(QStringLiteral("sha")).toString().toLatin1(), Sha(converted));
        // Read back from the file: the same bytes, shown in colour for one song.
        QCOMPARE(editor->Cover().Bytes(), converted);
        QVERIFY(!page->Panel->Grey());

        // A picture from another program, as PNG data.
        QMimeData data;
        data.setData(QStringLiteral("image/png"), Encoded(HalfRed(20, 10), "png"));
        editor->ImageDrop(&data);
        QCOMPARE(page->Caption->text(), QStringLiteral("Обложка 20x10"));
    }

    // One song with a PNG back cover stored before its JPEG front cover: the front cover is shown, the list
    // holds both with their types, and pictures are added as a chosen type, replaced, retyped and removed,
    // each written at once and kept by the peers' reading.
    void picturesOfOneFileAreListedAddedReplacedAndRemoved()
    {
        QTemporaryDir folder;
        const QString mp3 = folder.filePath(QStringLiteral("one.mp3"));
        QVERIFY(MakeMp3(mp3, QStringLiteral("T"), QStringLiteral("A"), QStringLiteral("B")));
        const QByteArray back = Encoded(HalfRed(), "png");
        const QByteArray front = Encoded(HalfRed(64, 48).convertToFormat(QImage::Format_RGB32), "jpeg");
        const QByteArray artist = Encoded(HalfRed(20, 10), "png");
        const QString backPath = folder.filePath(QStringLiteral("back.png"));
        QString frontPath = folder.filePath(QStringLiteral("front.jpg"));
        QString artistPath = folder.filePath(QStringLiteral("artist.png"));
        QVERIFY(WriteBytes(backPath, back) && WriteBytes(frontPath, front) && WriteBytes(artistPath, artist));
        QString output;
        QVERIFY2(RunTool(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral("-c"),
                          QStringLiteral("import sys\nfrom mutagen.id3 import ID3, APIC\nt = ID3(sys.argv[1])\n"
                                         "t.add(APIC(encoding=3, mime='image/png', type=4, desc='back', "
                                         "data=open(sys.argv[2], 'rb').read()))\n"
                                         "t.add(APIC(encoding=3, mime='image/jpeg', type=3, desc='', "
                                         "data=open(sys.argv[3], 'rb').read()))\nt.save()\n"),
                          mp3, backPath, frontPath},
                         &output),
                 qPrintable(output));
        QTemporaryDir undo;
        TUndoSettings settings;
        settings.Folder = undo.path();
        SetUndoSettings(settings);
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        OpenOnCoverPage(w, 1);
        TEditor* editor = w.Editor;
        TCoverPage* page = editor->CoverPage;
        QCOMPARE(page->Caption->text(), QStringLiteral("Обложка 64x48"));
        QCOMPARE(editor->Cover().Bytes(), front);
        QVERIFY(page->lvPictures->isEnabled());
        QCOMPARE(page->lvPictures->topLevelItemCount(), 2);
        const auto row = [&](int i) {
            QStringList texts;
            for (int c = 0; c < 3; ++c)
                texts << page->lvPictures->topLevelItem(i)->text(c);
            return texts;
        };
        QCOMPARE(row(0), (QStringList{QStringLiteral("Обложка (оборотная сторона)"), QStringLiteral("back"),
                                      QStringLiteral("40x30, PNG, 1 КБ")}));
        QCOMPARE(row(1).at(0), QStringLiteral("Обложка (лицевая сторона)"));
        QVERIFY(!page->bPictureRemove->isEnabled());
        page->lvPictures->setCurrentItem(page->lvPictures->topLevelItem(0));
        QVERIFY(page->bPictureRemove->isEnabled());
        QCOMPARE(page->cbPictureType->currentIndex(), int(ptBackCover));

        TMessageCatcher catcher;
        const auto types = [&] {
            QList<int> list;
            for (const QJsonValue p : AllPictures(mp3))
                list << p[QStringLiteral("type")].toInt();
            return list;
        };
        const auto shaOfType = [&](int type) {
            for (const QJsonValue p : AllPictures(mp3))
                if (p[QStringLiteral("type")].toInt() == type)
                    return p[QStringLiteral("sha")].toString().toLatin1();
            return QByteArray();
        };
        // Added as the chosen type, kept as the PNG it is.
        page->cbPictureType->setCurrentIndex(8);
        editor->Dialogs.OpenPicture = [&](const QString&) { return artistPath; };
        QTest::mouseClick(page->bPictureAdd, Qt::LeftButton);
        QVERIFY2(catcher.Boxes.isEmpty(), catcher.Boxes.isEmpty() ? "" : qPrintable(catcher.Boxes[0].Text));
        QCOMPARE(types(), (QList<int>{4, 3, 8}));
        QCOMPARE(shaOfType(8), Sha(artist));
        QCOMPARE(page->lvPictures->topLevelItemCount(), 3);
        QCOMPARE(row(2).at(0), QStringLiteral("Исполнитель"));

        // Replaced: the type and the other pictures stay.
        page->lvPictures->setCurrentItem(page->lvPictures->topLevelItem(2));
        editor->Dialogs.OpenPicture = [&](const QString&) { return frontPath; };
        QTest::mouseClick(page->bPictureReplace, Qt::LeftButton);
        QVERIFY(catcher.Boxes.isEmpty());
        QCOMPARE(types(), (QList<int>{4, 3, 8}));
        QCOMPARE(shaOfType(8), Sha(front));
        QCOMPARE(shaOfType(4), Sha(back));

        // Another type.
        page->lvPictures->setCurrentItem(page->lvPictures->topLevelItem(2));
        editor->PictureTypeChosen(18);
        QCOMPARE(types(), (QList<int>{4, 3, 18}));

        // The front cover removed: the back cover, first, is shown; nothing else changed.
        page->lvPictures->setCurrentItem(page->lvPictures->topLevelItem(1));
        QTest::mouseClick(page->bPictureRemove, Qt::LeftButton);
        QVERIFY(catcher.Boxes.isEmpty());
        QCOMPARE(types(), (QList<int>{4, 18}));
        QCOMPARE(shaOfType(4), Sha(back));
        QCOMPARE(page->Caption->text(), QStringLiteral("Обложка 40x30"));
        QCOMPARE(editor->Cover().Bytes(), back);
        QCOMPARE(SongOf(mp3).Title, QStringLiteral("T"));
        // Each change is a batch of its own, newest first.
        const QVector<TUndoBatchInfo> batches = ListUndoBatches();
        QCOMPARE(batches.size(), 4);
        QCOMPARE(batches[0].Operation, QStringLiteral("Удаление картинки"));
        QCOMPARE(batches[3].Operation, QStringLiteral("Добавление картинки"));

        // A picture another program removed meanwhile is not written over: the list is read again.
        page->lvPictures->setCurrentItem(page->lvPictures->topLevelItem(1));
        QVERIFY(WritePictures(mp3, {FilePictureOf(editor, 0)}));
        const QByteArray before = FileBytes(mp3);
        QTest::mouseClick(page->bPictureRemove, Qt::LeftButton);
        QCOMPARE(catcher.Boxes.size(), 1);
        QCOMPARE(FileBytes(mp3), before);
        QCOMPARE(page->lvPictures->topLevelItemCount(), 1);
        SetUndoSettings(TUndoSettings());
    }

    // Lyrics from a UTF-8 file and from a CP1251 file, written with the song; the field saved as a text
    // file, and the stored lyrics of several songs into a folder.
    void lyricsFromAndToTextFiles()
    {
        SetAnsiCodePage(QStringLiteral("1251"));
        QTemporaryDir folder;
        const QStringList songs = {folder.filePath(QStringLiteral("a.mp3")), folder.filePath(QStringLiteral("b.mp3"))};
        for (const QString& file : songs)
            QVERIFY(MakeMp3(file, QStringLiteral("T"), QStringLiteral("A"), QStringLiteral("B")));
        QTemporaryDir texts;
        const QString utf8 = texts.filePath(QStringLiteral("utf8.txt"));
        QVERIFY(WriteBytes(utf8, QStringLiteral("Первая строка\nвторая — ё\n").toUtf8()));
        const QString cp1251 = texts.filePath(QStringLiteral("cp1251.txt"));
        QVERIFY(WriteBytes(cp1251, QByteArray("\xD1\xEB\xEE\xE2\xE0\r\n\xEF\xE5\xF1\xED\xE8\r\n")));
        TIniDocument ini;
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder.path());
        TMainWindow w(ini);
        w.show();
        QTRY_COMPARE(w.LocalFilesPage->lvSongs->Model()->Count(), 2);
        TSongListView* list = w.LocalFilesPage->lvSongs;
        TEditor* editor = w.Editor;
        TMessageCatcher catcher;

        const struct {
            QString File;
            QString Lyrics;
            int Row;
        } cases[] = {{utf8, QStringLiteral("Первая строка\r\nвторая — ё"), 0},
                     {cp1251, QStringLiteral("Слова\r\nпесни"), 1}};
        for (const auto& c : cases) {
            list->SelectRows({c.Row});
            editor->SetCurrentPage(1);
            editor->Dialogs.OpenText = [&](const QString&) { return c.File; };
            QTest::mouseClick(editor->LyricsPage->tbOpenLyrics, Qt::LeftButton);
            QCOMPARE(editor->Lyrics->Text(), c.Lyrics);
            QCOMPARE(editor->SegmentCaption(1), QStringLiteral("Слова песни *"));
            QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
            QVERIFY(catcher.Boxes.isEmpty());
            QCOMPARE(SongOf(songs[c.Row]).Lyrics, c.Lyrics);
        }

        // One song: the field into the file the dialog was offered beside the song.
        list->SelectRows({1});
        QString offered;
        QString out = texts.filePath(QStringLiteral("out.txt"));
        editor->Dialogs.SaveText = [&](const QString& proposed) {
            offered = proposed;
            return out;
        };
        QTest::mouseClick(editor->LyricsPage->tbSaveLyrics, Qt::LeftButton);
        QCOMPARE(offered, folder.filePath(QStringLiteral("b.txt")));
        QCOMPARE(FileBytes(out), QStringLiteral("Слова\nпесни\n").toUtf8());

        // Several: each song's stored lyrics into the chosen folder.
        list->SelectRows({0, 1});
        QTemporaryDir target;
        editor->Dialogs.ChooseFolder = [&](const QString&, const QString&) { return target.path(); };
        QTest::mouseClick(editor->LyricsPage->tbSaveLyrics, Qt::LeftButton);
        QVERIFY(catcher.Boxes.isEmpty());
        QCOMPARE(LyricsFromText(FileBytes(target.filePath(QStringLiteral("a.txt")))), cases[0].Lyrics);
        QCOMPARE(LyricsFromText(FileBytes(target.filePath(QStringLiteral("b.txt")))), cases[1].Lyrics);

        // Loaded for several songs, the lyrics are ticked and go to both.
        // NOLINTNEXTLINE(performance-no-automatic-move): a name captured by reference is copied, never moved
        editor->Dialogs.OpenText = [&](const QString&) { return utf8; };
        QTest::mouseClick(editor->LyricsPage->tbOpenLyrics, Qt::LeftButton);
        QVERIFY(editor->Lyrics->Editing());
        QTest::mouseClick(w.bSaveOrRename, Qt::LeftButton);
        for (const QString& file : songs)
            QCOMPARE(SongOf(file).Lyrics, cases[0].Lyrics);
    }

    // Cue tracks and VK songs have no cover page: a box ticked before the mode changed writes nothing.
    void modesWithoutCoversNeverWriteOne()
    {
        TSongListView view;
        TSongs songs;
        TSong a, b;
        a.FileName = QStringLiteral("/music/a.mp3");
        b.FileName = QStringLiteral("/music/b.mp3");
        FillView(view, songs, {a, b});
        view.SelectRows({0, 1});
        TEditor editor;
        editor.show();
        editor.ReadFiles(&view, songs);
        editor.SetCurrentPage(2);
        editor.CoverPage->cbWriteCover->click();
        QCOMPARE(editor.Values().Cover, ccDelete);
        for (TInterfaceMode mode : {imCUE, imVK}) {
            editor.SetInterfaceMode(mode);
            QCOMPARE(editor.CurrentPage(), 0);
            QCOMPARE(editor.Values().Cover, ccKeep);
        }
        editor.SetInterfaceMode(imFiles);
        QCOMPARE(editor.Values().Cover, ccDelete);
    }

    void previewHasThePicturesSizeWithinTheScreen()
    {
        TPicturePreview small(HalfRed(300, 200));
        QCOMPARE(small.size(), QSize(300, 200));
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        TPicturePreview huge(HalfRed(screen.width() * 2, screen.height() * 2));
        QVERIFY(huge.width() <= screen.width() && huge.height() <= screen.height());
        QVERIFY(qAbs(double(huge.width()) / huge.height() - double(screen.width()) / screen.height()) < 0.05);
    }

    // Tracks of one cue sheet share their audio file: their lyrics files must not overwrite each other.
    void lyricsFilesOfTracksSharingAFileKeepApart()
    {
        QTemporaryDir target;
        TSongs songs;
        for (const char* lyrics : {"one", "two", ""}) {
            TSong song;
            song.FileName = QStringLiteral("/music/album.flac");
            song.Lyrics = QLatin1String(lyrics);
            songs.Append(song);
        }
        TSong vk;
        vk.Artist = QStringLiteral("AC/DC");
        vk.Title = QStringLiteral("T?");
        vk.Lyrics = QStringLiteral("x");
        songs.Append(vk);
        QString errors;
        QCOMPARE(SaveLyricsFiles(target.path(), songs, {0, 1, 2}, imCUE, &errors), 2);
        QVERIFY(errors.isEmpty());
        QCOMPARE(FileBytes(target.filePath(QStringLiteral("album.txt"))), QByteArray("one\n"));
        QCOMPARE(FileBytes(target.filePath(QStringLiteral("album (2).txt"))), QByteArray("two\n"));
        QCOMPARE(QDir(target.path()).entryList(QDir::Files).size(), 2);
        QCOMPARE(LyricsFileName(vk, imVK), QStringLiteral("AC_DC - T_.txt"));
    }
};

int main(int argc, char* argv[])
{
    TLyrevaneApplication app(argc, argv);
    TestEditorCovers test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_editor_covers.moc"
