// lyrevane-tagger: start-up, the window's run, and the settings written at the end.
#include "metadata/SongIO.h"
#include "shell/Settings.h"
#include "ui/MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Settings and the format objects come first: the window reads both when it is created.
    InitSongFormats();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lyrevane Tagger"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lyrevane Tagger"));
    InitConfiguration(TSettingsEnvironment::FromSystem());

    int result = 0;
    {
        TForm1 window(SettingsIni());
        window.show();
        result = app.exec();
    }
    FinishConfiguration();
    SetLastWriteError(QString());
    return result;
}
