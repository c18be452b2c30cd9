// Makes the README's pictures of the pattern pages over real MP3 files: "Имя файла в тег" filling tags
// from file names, and "Имя файла" proposing new names. Run under a display (docs/make-page-screenshots.sh
// uses Xvfb); the PNGs go into the folder given.
#include "metadata/SongIO.h"
#include "patterns/ReplaceRules.h"
#include "platform/IniDocument.h"
#include "ui/window/Application.h"
#include "ui/window/SharedMenus.h"
#include "ui/browser/LocalFilesPage.h"
#include "ui/window/MainWindow.h"
#include "ui/patterns/MaskFilePanel.h"
#include "ui/patterns/RegRepPanel.h"
#include "ui/patterns/RenameGeneratorPage.h"
#include "ui/patterns/TagGeneratorPage.h"
#include "UiTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>

namespace {

bool Grab(QWidget& window, const QString& file)
{
    QTest::qWait(300);
    if (window.grab().save(file, "PNG"))
        return true;
    std::fprintf(stderr, "could not write %s\n", qPrintable(file));
    return false;
}

}   // namespace

int main(int argc, char* argv[])
{
    TLyrevaneApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_page_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    InitSongFormats();
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    // Files as they often arrive: the facts in the names, the tags empty or wrong.
    const QString folder = home.path() + QStringLiteral("/Music/incoming");
    QDir().mkpath(folder);
    const char* names[] = {"01 - northern lights - morning tide (live).mp3",
                           "02 - northern lights - lanterns.mp3",
                           "03 - northern lights - salt and cedar (live).mp3",
                           "04 - northern lights - harbour lights.mp3",
                           "05 - northern lights - driftwood.mp3",
                           "06 - northern lights - паруса.mp3"};
    for (const char* name : names) {
        if (!ui_test::MakeMp3(folder + QLatin1Char('/') + QString::fromUtf8(name), QStringLiteral("Track"), QString(),
                              QString(), 2)) {
            std::fprintf(stderr, "could not make %s\n", name);
            return 1;
        }
    }
    ReplaceTextFile().WriteString(QStringLiteral("Без (live)"), QStringLiteral("\" (live)\""), QStringLiteral("\"\""));
    ReplaceTextFile().WriteString(QStringLiteral("Ё в Е"), QStringLiteral("ё"), QStringLiteral("е"));

    TSharedMenus sharedMenus;
    SetSharedMenus(&sharedMenus);
    TIniDocument ini;
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("Path"), folder);
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("Masks"),
                    QStringLiteral("\"<track> - <artist> - <title>\",\"<track>. <artist> - <title>\""));
    TMainWindow window(ini);
    window.resize(TMainWindow::kDesignWidth + 120, TMainWindow::kDesignHeight);
    window.show();
    for (int waited = 0; window.LocalFilesPage->SongsFromDir.Count() < 6 || !window.isEnabled(); waited += 50) {
        if (waited > 20000) {
            std::fprintf(stderr, "the folder was not listed\n");
            return 1;
        }
        QTest::qWait(50);
    }
    TSongListView* list = window.LocalFilesPage->lvSongs;
    list->setColumnWidth(0, 340);

    // Tags from names: the mask, the "(live)" remark dropped by a rule set, every word capitalised.
    window.OperationPages->setCurrentIndex(1);
    list->setFocus();
    list->SelectRows({0, 1, 2, 3, 4, 5});
    TTagGeneratorPage* tags = window.TagGeneratorPage;
    tags->frRegRep->SetChecked(QStringLiteral("Без (live)"), true);
    tags->frRegRep->CaseButtons[4]->click();
    tags->frFileNameMask->SetText(QStringLiteral("<track> - <artist> - <title>"));
    if (!Grab(window, out + QStringLiteral("/page-tags-from-names.png")))
        return 1;
    window.bSaveOrRename->click();

    // Renaming from the tags just saved.
    window.OperationPages->setCurrentIndex(2);
    list->SelectRows({0, 1, 2, 3, 4, 5});
    window.RenameGeneratorPage->frMaskFile->SetText(QStringLiteral("<track>. <artist> - <title>"));
    if (!Grab(window, out + QStringLiteral("/page-rename.png")))
        return 1;
    window.close();
    SetSharedMenus(nullptr);
    return 0;
}
