// lyrevane cd: not built yet; the work that owns this command replaces this file.
#include "cli/CliCommon.h"
#include "cli/Commands.h"

int CmdCd(const QStringList&)
{
    Err() << "lyrevane cd: not available in this build\n";
    Err().flush();
    return esUsage;
}
