// Makes the README's picture: the window listing a folder of real MP3 files with three songs selected in
// the editor, on its cover page with a new cover taken from the folder. Run under a display
// (docs/make-screenshot.sh uses Xvfb); the PNG goes to the path given.
#include "metadata/CoverPicture.h"
#include "metadata/Covers.h"
#include "metadata/SongIO.h"
#include "platform/IniDocument.h"
#include "ui/window/Application.h"
#include "ui/editor/CheckEdit.h"
#include "ui/editor/CoverPage.h"
#include "ui/window/SharedMenus.h"
#include "ui/editor/Editor.h"
#include "ui/browser/LocalFilesPage.h"
#include "ui/window/MainWindow.h"
#include "ui/browser/SongListView.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// An album cover drawn in code: a dusk sky over the sea, a sun, the title.
QImage DrawCover(int size, const QColor& sky, const QString& title)
{
    QImage image(size, size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, size);
    gradient.setColorAt(0, sky);
    gradient.setColorAt(0.62, QColor(250, 190, 120));
    gradient.setColorAt(0.63, QColor(40, 70, 110));
    gradient.setColorAt(1, QColor(15, 30, 55));
    p.fillRect(image.rect(), gradient);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 230, 170));
    p.drawEllipse(QPointF(size * 0.5, size * 0.6), size * 0.13, size * 0.13);
    p.fillRect(QRectF(0, size * 0.63, size, size * 0.37), QColor(30, 55, 95, 235));
    p.setPen(QPen(QColor(255, 220, 160, 150), size / 150.0));
    for (int i = 0; i < 6; ++i)
        p.drawLine(QPointF(size * (0.38 + i * 0.01), size * (0.67 + i * 0.045)),
                   QPointF(size * (0.62 - i * 0.01), size * (0.67 + i * 0.045)));
    QFont font;
    font.setPixelSize(size / 12);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, size * 0.08, size, size * 0.2), Qt::AlignHCenter | Qt::AlignTop, title);
    return image;
}

}   // namespace

int main(int argc, char* argv[])
{
    TLyrevaneApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_screenshot OUTPUT.png\n");
        return 2;
    }
    InitSongFormats();
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    const QString folder = home.path() + QStringLiteral("/Music/Northern Lights - Quiet Harbour (2019)");
    QDir().mkpath(folder);
    const struct {
        const char* Title;
        double Seconds;
    } tracks[] = {{"Morning Tide", 3}, {"Lanterns", 4}, {"Salt and Cedar", 3}, {"Harbour Lights", 5},
                  {"Driftwood", 3},    {"Паруса", 4},   {"Low Water", 3},      {"Gulls at Dusk", 4}};
    int number = 1;
    for (const auto& track : tracks) {
        const QString title = QString::fromUtf8(track.Title);
        const QString file = folder + QStringLiteral("/%1 %2.mp3").arg(number, 2, 10, QLatin1Char('0')).arg(title);
        if (!ui_test::MakeMp3(file, title, QStringLiteral("Northern Lights"), QStringLiteral("Quiet Harbour"),
                              track.Seconds)) {
            std::fprintf(stderr, "could not make %s\n", qPrintable(file));
            return 1;
        }
        TSong song;
        ReadSong(file, song);
        song.Track = QString::number(number);
        song.Year = QStringLiteral("2019");
        song.Genre = QStringLiteral("Ambient");
        WriteSong(file, song);
        ++number;
    }
    QDir().mkpath(folder + QStringLiteral("/Artwork"));
    // The songs carry an old cover; the folder holds the new one the user is about to put in.
    const QString oldCover = home.path() + QStringLiteral("/old.jpg");
    DrawCover(300, QColor(90, 90, 120), QStringLiteral("Quiet Harbour")).save(oldCover, "JPG", 90);
    CoverPicture().LoadFromFile(oldCover);
    for (const QString& file : QDir(folder).entryList({QStringLiteral("*.mp3")}))
        WriteCover(folder + QLatin1Char('/') + file);
    const QString newCover = folder + QStringLiteral("/cover.jpg");
    DrawCover(600, QColor(70, 60, 140), QStringLiteral("Quiet Harbour")).save(newCover, "JPG", 92);

    TSharedMenus sharedMenus;
    SetSharedMenus(&sharedMenus);
    TIniDocument ini;
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder);
    TMainWindow window(ini);
    window.resize(TMainWindow::kDesignWidth + 120, TMainWindow::kDesignHeight);
    window.show();
    for (int waited = 0; window.LocalFilesPage->SongsFromDir.Count() < 8 || !window.isEnabled(); waited += 50) {
        if (waited > 20000) {
            std::fprintf(stderr, "the folder was not listed\n");
            return 1;
        }
        QTest::qWait(50);
    }
    TSongListView* list = window.LocalFilesPage->lvSongs;
    list->setFocus();
    // Sorted by title, as a click on the column's header does.
    QHeaderView* header = list->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(2) + header->sectionSize(2) / 2, header->height() / 2));
    list->SelectRows({2, 3, 4});
    // The album field ticked and typed, previewing in the list as a user would see it before saving; then
    // the cover page, where the folder's picture replaces the songs' old cover.
    window.Editor->Album->CheckBox()->setChecked(true);
    window.Editor->Album->Edit()->setText(QStringLiteral("<album> (Remastered)"));
    window.Editor->SetCurrentPage(2);
    for (int waited = 0; window.Editor->CoverSurveyRunning() && waited < 5000; waited += 50)
        QTest::qWait(50);
    window.Editor->LoadCoverFromFile(newCover);
    QTest::qWait(500);
    const QPixmap picture = window.grab();
    if (!picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    // The new cover is not to be saved: the picture is all this program is for.
    SetSaveChangesHook([] { return QMessageBox::No; });
    window.close();
    SetSharedMenus(nullptr);
    return 0;
}
