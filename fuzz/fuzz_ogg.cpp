// Ogg Vorbis and Opus comment headers from any bytes: loading gives a status code, never a crash or a hang;
// whatever loaded can be built back into a comment packet, and written into the same bytes as a file it reads
// back as the fields that were written, with every audio page's body where it was.
#include "formats/ogg/OggStreamKind.h"
#include "formats/ogg/OpusTag.h"
#include "formats/toolkit/TagStatus.h"
#include "platform/FileEdit.h"

#include "FuzzSupport.h"

#include <QBuffer>

#include <cstdint>

namespace {

// The bodies of the pages of one stream from Offset on, joined.
QByteArray Bodies(QIODevice& device, qint64 offset, uint32_t serial)
{
    TOggPageReader reader(device, offset);
    TOggHeader page;
    QByteArray body, all;
    while (reader.Next(page, &body))
        if (page.Serial == serial)
            all += body;
    return all;
}

// Writes Tag (the check program left out) into a file holding Bytes, never committed, and reads it back.
void WriteAndReadBack(TOpusTag& tag, const QByteArray& bytes)
{
    {
        QFile f(ScratchFile(QStringLiteral("fuzz_ogg.ogg")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return;
    }
    TFileEdit edit(ScratchFile(QStringLiteral("fuzz_ogg.ogg")));
    if (!edit.Open())
        return;
    tag.SetTextFrameText("TITLE", QStringLiteral("fuzz"));
    if (tag.WriteInto(edit) != tsDone)
        return;
    TOpusTag back;
    Check(back.LoadFromStream(edit.Content()) == tsDone);
    Check(!back.CommentsDamaged && back.Format == tag.Format && back.Count() == tag.Count());
    for (int i = 0; i < tag.Count(); ++i)
        Check(back.Frames[i].Name == tag.Frames[i].Name && back.Frames[i].Stream == tag.Frames[i].Stream);
    Check(back.VorbisData == tag.VorbisData);
    QBuffer before;
    before.setData(bytes);
    before.open(QIODevice::ReadOnly);
    const uint32_t serial = tag.Info.FPage.Serial;
    Check(Bodies(edit.Content(), back.Info.TagEndPos, serial) == Bodies(before, tag.Info.TagEndPos, serial));
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    SniffOggStream(buffer);
    TOpusTag tag;
    const int loaded = tag.LoadFromStream(buffer);
    QByteArray picture;
    TFlacTagCoverArtInfo info;
    for (int i = 0; i < tag.Count(); ++i) {
        tag.Frames[i].GetAsText();
        tag.GetPictureFromFrame(i, picture, info);
    }
    // The page sizes the writers count on are those of the pages they get.
    const QByteArray packet = tag.BuildTag(0);
    TOggHeader pageTemplate;
    int pages = 0, counted = 0;
    Check(WrapPackets(pageTemplate, {{packet, false}}, 1, &pages).size() ==
          TOGGStream::CalculateWrappedStreamSize(packet.size()));
    Check(WrapPackets(pageTemplate, {{packet, false}, {tag.VorbisData, true}}, 1, &pages).size() ==
          WrappedPacketsSize({packet.size(), tag.VorbisData.size()}, {false, true}, &counted));
    Check(pages == counted);
    TOpusTag padded = tag;
    padded.WritePadding = true;
    padded.AdjustPadding(tag.Info.TagEndPos - tag.Info.SPagePos);
    if (loaded == tsDone)
        WriteAndReadBack(tag, bytes);
    return 0;
}
