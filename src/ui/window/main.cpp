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
    // Settings and the format objects come first: the window reads both when it is created.
    InitSongFormats();
    TLyrevaneApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lyrevane Tagger"));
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
        result = app.exec();
        SetSharedMenus(nullptr);
    }
    FinishConfiguration();
    SyncChangedFiles();
    SetLastWriteError(QString());
    return result;
}
