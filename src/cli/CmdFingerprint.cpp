// lyrevane fingerprint: not built yet; the work that owns this command replaces this file.
#include "cli/CliCommon.h"
#include "cli/Commands.h"

int CmdFingerprint(const QStringList&)
{
    Err() << "lyrevane fingerprint: not available in this build\n";
    Err().flush();
    return esUsage;
}
