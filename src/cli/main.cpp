// lyrevane: the command-line companion of Lyrevane Tagger.
#include "cli/CliMain.h"
#include "metadata/SongIO.h"
#include "shell/Settings.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lyrevane"));
    // The build describes the command line without a settings folder of its own.
    if (argc > 1 && qstrcmp(argv[1], kDescribeOption) == 0) {
        InitSongFormats();
        return RunCli(app.arguments().mid(1));
    }
    // The companion reads the application's settings (code page, rules, masks) and never writes them.
    TSettingsEnvironment environment = TSettingsEnvironment::FromSystem();
    environment.ProgramName = QString::fromLatin1(kApplicationProgramName);
    InitConfiguration(environment);
    InitSongFormats();
    return RunCli(app.arguments().mid(1));
}
