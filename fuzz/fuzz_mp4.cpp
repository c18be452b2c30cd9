// MP4 files come from anywhere: any bytes must load without harm, the property reader must cope, and a save
// must either refuse with the bytes untouched or give a file that loads back with the items written; a list
// read only in part is never saved.
#include "formats/mp4/MP4Boxes.h"
#include "formats/mp4/MP4Properties.h"
#include "formats/mp4/MP4Tag.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    TMP4Properties properties;
    ReadMP4PropertiesFromBytes(input, properties);

    {
        // The listing's read walks the items on the source itself.
        TMP4MemorySource source(input);
        TMP4Tag listing;
        listing.LoadFromSource(source, QString(), TPictureData::Skip);
        for (const auto& atom : listing.Atoms)
            atom->GetAsText();
    }
    TMP4Tag tag;
    const int loaded = tag.LoadFromBytes(input);
    for (const auto& atom : tag.Atoms)
        atom->GetAsText();
    tag.GetGenre();
    tag.GetMediaType();
    tag.GetPurchaseCountry();
    tag.GetCovers();

    {
        // A device read (as a file edit's content is read) sees what the bytes give.
        QByteArray copy = input;
        QBuffer device(&copy);
        device.open(QIODevice::ReadOnly);
        TMP4Tag fromDevice;
        if (fromDevice.LoadFromDevice(device, QString()) != loaded || fromDevice.Count() != tag.Count() ||
            fromDevice.ReadWhole != tag.ReadWhole)
            std::abort();
        TMP4MemorySource source(input);
        MP4AudioProblem(source);
    }
    if (loaded == tsDone && tag.ReadWhole) {
        // Emptying every item is a valid save: the list reads back empty.
        TMP4Tag empty;
        empty.LoadFromBytes(input);
        while (empty.Count() > 0)
            empty.DeleteAtom(0);
        QByteArray emptied = input;
        if (empty.SaveToBytes(emptied) == tsDone && (empty.LoadFromBytes(emptied) != tsDone || empty.Count() != 0))
            std::abort();
    }

    tag.SetText(QByteArrayLiteral("\xA9nam"), QStringLiteral("fuzz title"));
    tag.SetTrack(int(size % 50), 99);
    QByteArray file = input;
    const int saved = tag.SaveToBytes(file);
    if (saved != tsDone) {
        if (file != input)
            std::abort();   // a refused save changed the file
        return 0;
    }
    if (!tag.ReadWhole)
        std::abort();   // a list read in part was saved as if whole
    TMP4Tag again;
    if (again.LoadFromBytes(file) != tsDone ||
        again.GetText(QByteArrayLiteral("\xA9nam")) != QStringLiteral("fuzz title") ||
        again.GetTrack() != int(size % 50) || again.CalculateSize() != tag.CalculateSize())
        std::abort();   // what was written does not read back
    // The sound track's description survives the rewrite unchanged.
    TMP4Properties after;
    ReadMP4PropertiesFromBytes(file, after);
    if (loaded == tsDone && (after.Codec != properties.Codec || after.SampleRate != properties.SampleRate ||
                             after.Channels != properties.Channels))
        std::abort();
    return 0;
}
