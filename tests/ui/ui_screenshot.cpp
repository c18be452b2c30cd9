// Makes the README's picture: the window listing a folder of real MP3 files with three songs selected in
// the editor. Run under a display (docs/make-screenshot.sh uses Xvfb); the PNG goes to the path given.
#include "metadata/SongIO.h"
#include "platform/IniDocument.h"
#include "ui/Application.h"
#include "ui/CheckEdit.h"
#include "ui/DataModule.h"
#include "ui/Editor.h"
#include "ui/LocalFiles.h"
#include "ui/MainWindow.h"
#include "UiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>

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
                  {"Driftwood", 3}, {"Паруса", 4}, {"Low Water", 3}, {"Gulls at Dusk", 4}};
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

    TdmMM dataModule;
    SetDataModule(&dataModule);
    TIniDocument ini;
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder);
    TForm1 window(ini);
    window.resize(TForm1::kDesignWidth + 120, TForm1::kDesignHeight);
    window.show();
    for (int waited = 0; window.frLocalFiles1->SongsFromDir.Count() < 8 || !window.isEnabled(); waited += 50) {
        if (waited > 20000) {
            std::fprintf(stderr, "the folder was not listed\n");
            return 1;
        }
        QTest::qWait(50);
    }
    TSongListView* list = window.frLocalFiles1->ListView1;
    list->setFocus();
    list->SelectRows({2, 3, 4});
    // The album field ticked and typed, previewing in the list as a user would see it before saving.
    window.Editor1->Album->CheckBox()->setChecked(true);
    window.Editor1->Album->Edit()->setText(QStringLiteral("<album> (Remastered)"));
    QTest::qWait(500);
    const QPixmap picture = window.grab();
    if (!picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    window.close();
    SetDataModule(nullptr);
    return 0;
}
