// APE songs: fields from the text items of the APE tag, properties from the Monkey's Audio header.
#include "metadata/ApeSong.h"

#include "formats/monkey/Monkey.h"
#include "formats/toolkit/FileReader.h"
#include "formats/toolkit/TagStatus.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"

namespace {

// The item keys as written, with the song field each one holds.
const std::pair<const char*, QString TSong::*> kItems[] = {
    {"Track", &TSong::Track},         {"Title", &TSong::Title},       {"Artist", &TSong::Artist},
    {"Album", &TSong::Album},         {"Year", &TSong::Year},         {"Genre", &TSong::Genre},
    {"Comment", &TSong::Comment},     {"Composer", &TSong::Composer}, {"Band", &TSong::Band},
    {"Copyright", &TSong::Copyright}, {"URL", &TSong::URL},           {"Encoder", &TSong::Encoder},
    {"Publisher", &TSong::Publisher}, {"Lyrics", &TSong::Lyrics},
};

}   // namespace

TMonkey& SharedMonkey()
{
    static thread_local TMonkey monkey;   // one per thread: several files may be written at once
    return monkey;
}

void ReadAPE(const QString& fileName, TSong& song)
{
    TMonkey& monkey = SharedMonkey();
    monkey.LoadFromFile(fileName);
    // Every text item in stored order: of two items with the same key the later one wins.
    for (const auto& frame : monkey.APEtag().Frames) {
        if (frame->Format != ffText)
            continue;
        const QString key = frame->Name.toUpper();
        for (const auto& [name, field] : kItems)
            if (key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                song.*field = frame->GetAsText();
    }
    TSongPerformance& p = song.Performance;
    p.FileSize = monkey.FileSize();
    p.Duration = monkey.Duration();
    p.BitRateInt = monkey.Bitrate();
    p.BitRate = QString::number(monkey.Bitrate());
    p.SampleRate = QString::number(monkey.SampleRate());
    p.Channel = QString::number(monkey.Channels());
}

bool WriteAPE(const QString& fileName, const TSong& song)
{
    TFileEdit edit(fileName);
    if (!OpenSongEdit(edit))
        return false;
    TMonkey& monkey = SharedMonkey();
    monkey.LoadFromDevice(edit.Content(), fileName);
    // A tag alone would make an empty or foreign file look like a song.
    if (!monkey.Valid()) {
        SetLastWriteError(edit.Size() == 0 ? QStringLiteral("the file is empty")
                                           : QStringLiteral("not a Monkey's Audio file (no readable \"MAC \" header)"));
        return false;
    }
    TAPEv2Tag& tag = monkey.APEtag();
    const int loaded = monkey.APETagStatus();
    // A tag we could not read whole would lose the items we did not understand.
    if (loaded != tsDone && loaded != tsNoTag) {
        SetLastWriteError(TagStatusText(loaded));
        return false;
    }
    for (const auto& [name, field] : kItems) {
        const QString key = QLatin1String(name);
        const QString& value = song.*field;
        const int index = tag.FrameExists(key);
        if (value.trimmed().isEmpty()) {
            if (index >= 0)
                tag.DeleteFrame(index);
        } else {
            TAPEv2Frame* frame = index >= 0 ? tag.Frames[size_t(index)].get() : tag.AddFrame(key);
            frame->SetAsText(value);
        }
    }
    SetFileErrorText(QString());
    const int status = tag.SaveInto(edit);
    // No item left and no tag in the file: nothing had to be written, and nothing is lost.
    if (status == tsNothingToWrite)
        return true;
    if (status != tsDone) {
        SetLastWriteError(FileErrorText().isEmpty() ? TagStatusText(status) : FileErrorText());
        return false;
    }
    return CommitSongEdit(edit);
}

void RegisterApeSong()
{
    TSongFormat format;
    format.Extensions = {QStringLiteral(".ape")};
    format.Read = ReadAPE;
    format.Write = WriteAPE;
    format.Unkept = LaterSongFields();
    RegisterSongFormat(format);
}
