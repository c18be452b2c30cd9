// lyrevane ipod: not built yet; the work that owns this command replaces this file.
#include "cli/CliCommon.h"
#include "cli/Commands.h"

int CmdIPod(const QStringList&)
{
    Err() << "lyrevane ipod: not available in this build\n";
    Err().flush();
    return esUsage;
}
