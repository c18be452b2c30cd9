// lyrevane: the command-line companion of Lyrevane Tagger.
#include "cli/CliMain.h"
#include "metadata/SongIO.h"
#include "shell/Settings.h"

#include <QCoreApplication>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char* argv[])
{
    // A batch's writers free their buffers after each file (tags of a few hundred KiB, 1 MiB copy buffers) and
    // allocate them again for the next: by default glibc hands large ones back to the kernel every time (mmap,
    // trim), and each file then faulted the pages in anew, a tenth of a growing batch's processor time; in a
    // listing read on two threads every return of pages stopped the other core to drop its view of them. The
    // command ends with its batch, so what it keeps for reuse costs nothing for long.
#ifdef __GLIBC__
    ::mallopt(M_MMAP_THRESHOLD, 8 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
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
