// lyrevane lyrics: not built yet; the work that owns this command replaces this file.
#include "cli/CliCommon.h"
#include "cli/Commands.h"

int CmdLyrics(const QStringList&)
{
    Err() << "lyrevane lyrics: not available in this build\n";
    Err().flush();
    return esUsage;
}
