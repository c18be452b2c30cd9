// Cue sheets come from every ripper there is: any text must load, and what we write must load back to the
// same sheet.
#include "formats/cue/CueSheet.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TCueSheet sheet;
    sheet.LoadFromText(QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (int i = 0; i < sheet.Count(); ++i)
        sheet.GetDuration(i);
    QString value;
    TCueSheet::GetREMValue(sheet.CueHeader.REM, QStringLiteral("GENRE"), value);
    sheet.REMTrackCommonValue(QStringLiteral("DATE"), value, true);
    const QString first = sheet.ToText();
    TCueSheet again;
    again.LoadFromText(first);
    const QString second = again.ToText();
    TCueSheet third;
    third.LoadFromText(second);
    if (third.ToText() != second)
        std::abort();
    return 0;
}
