// lyrevane vk: not built yet; the work that owns this command replaces this file.
#include "cli/CliCommon.h"
#include "cli/Commands.h"

int CmdVK(const QStringList&)
{
    Err() << "lyrevane vk: not available in this build\n";
    Err().flush();
    return esUsage;
}
