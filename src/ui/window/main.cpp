// lyrevane-tagger: start-up, the window's run, and the settings written at the end.
#include "metadata/SongIO.h"
#include "platform/FileSync.h"
#include "shell/Settings.h"
#include "ui/window/Application.h"
#include "ui/window/SharedMenus.h"
#include "ui/window/MainWindow.h"
#include "ui/window/UpdateDialog.h"
#include "ui/vk/VKPage.h"

int main(int argc, char* argv[])
{
    // --help and --version answer without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    int exit = 0;
    if (HandleTaggerInfoOptions(arguments, exit))
        return exit;

    // Settings and the format objects come first: the window reads both when it is created.
    InitSongFormats();
    TLyrevaneApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lyrevane Tagger"));
    QApplication::setDesktopFileName(QStringLiteral("org.lyrevane.tagger"));
    QApplication::setWindowIcon(ApplicationIcon());
    // Once Qt took its own options out (-platform, -style), what is left is ours.
    if (HandleTaggerInfoOptions(QApplication::arguments(), exit))
        return exit;
    QStringList paths;
    if (!TaggerStartPaths(QApplication::arguments(), paths))
        return 2;
    InitConfiguration(TSettingsEnvironment::FromSystem());

    int result = 0;
    {
        TSharedMenus sharedMenus;
        SetSharedMenus(&sharedMenus);
        TMainWindow window(SettingsIni());
        window.InstallDevices();
        InstallVKPage(window, SettingsIni());
        InstallUpdateCheck(window);
        window.show();
        OpenStartPathsWhenListed(window, paths);
        result = app.exec();
        SetSharedMenus(nullptr);
    }
    FinishConfiguration();
    SyncChangedFiles();
    SetLastWriteError(QString());
    return result;
}
