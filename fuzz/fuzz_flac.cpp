// FLAC and Ogg FLAC metadata from any bytes: loading gives a status code, never a crash or a hang; whatever
// loaded can be turned back into blocks, and a save into the same bytes as a file reads back as the tag that
// was saved, with the audio where it was.
#include "formats/flac/FlacTag.h"
#include "formats/toolkit/TagStatus.h"
#include "platform/FileEdit.h"

#include "FuzzSupport.h"

#include <QBuffer>

#include <cstdint>

namespace {

// Saves Tag with a changed title into a file holding Bytes (never committed) and reads the result back.
void SaveAndReadBack(TFlacTag& tag, int loaded, const QByteArray& bytes)
{
    {
        QFile f(ScratchFile(QStringLiteral("fuzz_flac.flac")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return;
    }
    TFileEdit edit(ScratchFile(QStringLiteral("fuzz_flac.flac")));
    if (!edit.Open())
        return;
    const qint64 audioBefore = tag.AudioOffset();
    tag.SetTextFrameText("TITLE", QStringLiteral("fuzz"));
    if (tag.SaveInto(edit) != tsDone)
        return;
    TFlacTag back;
    const int status = back.LoadFromStream(edit.Content());
    Check(status == tsDone || (loaded == tsNoTag && status == tsUnsupportedVersion));
    if (status != tsDone)
        return;
    Check(!back.CommentsDamaged);
    int written = 0;
    for (int i = 0; i < tag.Count(); ++i) {
        const TVorbisComment* c = tag.Tag(i);
        // A comment read with an empty value is kept; one added and never given a value is not written.
        if (c->Format == vcfUnknown && c->Stream.isEmpty())
            continue;
        // Names keep the case they were stored in.
        Check(written < back.Count() && back.Tag(written)->Name == c->Name && back.Tag(written)->Stream == c->Stream);
        ++written;
    }
    Check(written == back.Count());
    Check(back.CoverArtCount() == tag.CoverArtCount());
    for (int i = 0; i < tag.CoverArtCount(); ++i)
        Check(back.MetaBlocksCoverArts[i].Data == tag.MetaBlocksCoverArts[i].Data);
    if (tag.StreamType == fstNativeFlac) {
        Check(back.FID3v2Size == tag.FID3v2Size);
        Check(edit.Size() - back.AudioOffset() == bytes.size() - audioBefore);
        QIODevice& content = edit.Content();
        content.seek(back.AudioOffset());
        Check(content.readAll() == bytes.mid(audioBefore));
    }
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    {
        TFlacTag listing;   // the listing's read, with its own steps through the bytes
        listing.LoadFromStream(buffer, TPictureData::Skip);
        for (int i = 0; i < listing.Count(); ++i)
            listing.Tag(i)->GetAsText();
        buffer.seek(0);
    }
    TFlacTag tag;
    const int loaded = tag.LoadFromStream(buffer);
    for (int i = 0; i < tag.Count(); ++i)
        tag.Tag(i)->GetAsText();
    QByteArray picture;
    TFlacTagCoverArtInfo info;
    for (int i = 0; i < tag.CoverArtCount(); ++i)
        tag.GetCoverArt(i, picture, info);
    tag.CalculateTagSize(true);
    tag.Duration();
    tag.Bitrate();
    tag.Ratio();
    if (loaded == tsDone || loaded == tsNoTag)
        SaveAndReadBack(tag, loaded, bytes);
    return 0;
}
