// Cue sheets come from every ripper there is: any bytes must load, and what we write must read back as the
// sheet it was written from, so that writing it again gives the same bytes.
#include "formats/cue/CueSheet.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* what, const QByteArray& written)
{
    // All the bytes: a sheet may hold NULs.
    std::fprintf(stderr, "cue sheet: %s\n--- written ---\n", what);
    std::fwrite(written.constData(), 1, size_t(written.size()), stderr);
    std::fprintf(stderr, "\n");
    std::abort();
}

void ExpectSame(const TCueSheet& expected, const TCueSheet& read, const QByteArray& written)
{
    if (expected.Count() != read.Count())
        Fail("track count differs after reading back", written);
    if (!(expected.CueHeader == read.CueHeader))
        Fail("header differs after reading back", written);
    for (int i = 0; i < read.Count(); ++i)
        if (!(expected.Tracks[i] == read.Tracks[i])) {
            std::fprintf(stderr, "track %d\n", i + 1);
            Fail("track differs after reading back", written);
        }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TCueSheet sheet;
    sheet.LoadFromBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (int i = 0; i < sheet.Count(); ++i)
        sheet.GetDuration(i);
    // The edits a tag write makes, with values taken from the sheet itself.
    QString value;
    TCueSheet::GetREMValue(sheet.CueHeader.REM, QStringLiteral("GENRE"), value);
    if (sheet.Count() > 0) {
        sheet.SetREMValue(sheet.Tracks[0].REM, QStringLiteral("COMMENT"), sheet.CueHeader.Title + value);
        sheet.Tracks[sheet.Count() - 1].Title += sheet.CueHeader.REM;
    }
    sheet.REMTrackCommonValue(QStringLiteral("DATE"), value, true);

    TCueSheet expected = sheet;
    expected.Normalise();
    const QByteArray first = sheet.ToBytes();
    TCueSheet again;
    again.LoadFromBytes(first);
    ExpectSame(expected, again, first);
    if (const QByteArray second = again.ToBytes(); second != first) {
        std::fprintf(stderr, "--- first write ---\n");
        std::fwrite(first.constData(), 1, size_t(first.size()), stderr);
        Fail("a second write gives other bytes", second);
    }
    return 0;
}
