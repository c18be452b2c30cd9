// MPEG stream info: lame's CBR (with its "Info" header), VBR (Xing), MPEG-2 and 2.5 files against the
// formulas and ffprobe, and byte-built streams for the frame search's edge cases.
#include "formats/mpeg/MpegAudio.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>

using namespace testing_support;

namespace {

// MPEG-1 layer III, 128 kbit/s, 44100 Hz, stereo, no padding: 417 bytes a frame.
QByteArray CbrFrames(int count, uint8_t fill = 0x11)
{
    QByteArray frame(417, char(fill));
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    frame[3] = '\x00';
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += frame;
    return out;
}

double FfprobeDuration(const QString& path)
{
    return Run(RequireTool("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path})
        .StdOut.trimmed()
        .toDouble();
}

// The samples ffmpeg decodes from the file, one channel's worth: it drops what the LAME header names as
// the encoder's delay and padding.
qint64 DecodedSamples(const QString& path)
{
    const QString raw = path + QStringLiteral(".raw");
    Run(RequireTool("ffmpeg"), {"-v", "error", "-y", "-i", path, "-ac", "1", "-f", "s16le", raw});
    const qint64 bytes = QFileInfo(raw).size();
    QFile::remove(raw);
    return bytes / 2;
}

}   // namespace

TEST(MpegAudio, LameFilesAgreeWithTheFormulasAndFfprobe)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QStringList lame;
        bool vbr;
        const char* version;
        int sampleRate;
        int bitRate;   // 0: from the VBR header
        const char* channel;
        int coefficient;
        bool lameHeader;   // a 144-byte frame has no room for it
    };
    const Case cases[] = {
        {"CBR with Info header", {"-b", "128"}, false, "MPEG 1", 44100, 128, "Joint Stereo", 144, true},
        {"VBR with Xing header", {"-V", "2"}, true, "MPEG 1", 44100, 0, "Joint Stereo", 144, true},
        {"MPEG-2 mono", {"-b", "64", "--resample", "22.05", "-m", "m"}, false, "MPEG 2", 22050, 64, "Mono", 72, true},
        {"MPEG-2.5", {"-b", "16", "--resample", "8"}, false, "MPEG 2.5", 8000, 16, "Joint Stereo", 72, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("a.mp3"));
        ASSERT_TRUE(MakeMp3(path, 3.0, c.lame));
        TMpegAudio mpeg;
        ASSERT_TRUE(mpeg.ReadFromFile(path));
        ASSERT_TRUE(mpeg.Frame().Found);
        EXPECT_EQ(mpeg.VBR().Found, c.vbr);
        EXPECT_EQ(mpeg.Version(), QString::fromLatin1(c.version));
        EXPECT_EQ(mpeg.Layer(), QStringLiteral("Layer III"));
        EXPECT_EQ(mpeg.SampleRate(), c.sampleRate);
        EXPECT_EQ(mpeg.ChannelMode(), QString::fromLatin1(c.channel));
        EXPECT_EQ(mpeg.MPEGStart(), 0);
        EXPECT_EQ(mpeg.MPEGEnd(), mpeg.FileLength());
        EXPECT_TRUE(mpeg.Valid());
        EXPECT_TRUE(mpeg.Encoder().startsWith(QStringLiteral("LAME")));
        if (c.lameHeader) {
            EXPECT_EQ(mpeg.ExactSamples(), DecodedSamples(path));
            EXPECT_DOUBLE_EQ(mpeg.Duration(), double(mpeg.ExactSamples()) / c.sampleRate);
        } else {
            EXPECT_EQ(mpeg.ExactSamples(), -1);
            EXPECT_DOUBLE_EQ(mpeg.Duration(), double(mpeg.MPEGEnd() - mpeg.MPEGStart()) / c.bitRate / 1000 * 8);
        }
        if (c.vbr) {
            const double expected =
                ((double(mpeg.VBR().Bytes) / mpeg.VBR().Frames) - (mpeg.Frame().PaddingBit ? 1 : 0)) * c.sampleRate /
                c.coefficient / 1000;
            EXPECT_EQ(mpeg.BitRate(), int(std::nearbyint(expected)));
        } else {
            EXPECT_EQ(mpeg.BitRate(), c.bitRate);
        }
        EXPECT_NEAR(mpeg.Duration(), FfprobeDuration(path), 0.1);
    }
}

TEST(MpegAudio, FrameSearchEdgeCases)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.mp3"));
    const QByteArray tag = QByteArray("ID3\x03\x00\x00\x00\x00\x00\x14", 10) + "TIT2" +
                           QByteArray("\0\0\0\x02\0\0\0x", 8) + QByteArray(2, '\0');

    // Only a tag: no frame, properties reset, but the tag stays for the song model.
    WriteFileBytes(path, tag);
    TMpegAudio mpeg;
    ASSERT_TRUE(mpeg.ReadFromFile(path));
    EXPECT_FALSE(mpeg.Frame().Found);
    EXPECT_EQ(mpeg.Duration(), 0);
    EXPECT_EQ(mpeg.Version(), QStringLiteral("MPEG ?"));
    EXPECT_EQ(mpeg.ChannelMode(), QStringLiteral("Unknown"));
    EXPECT_EQ(mpeg.ID3v2().GetUnicodeText("TIT2"), QStringLiteral("x"));

    // Free format (bit-rate index 0) is not recognised.
    QByteArray free = CbrFrames(20);
    for (int i = 0; i < 20; ++i)
        free[i * 417 + 2] = '\x00';
    WriteFileBytes(path, free);
    ASSERT_TRUE(mpeg.ReadFromFile(path));
    EXPECT_FALSE(mpeg.Frame().Found);

    // A stray sync pair without a second header one frame later is skipped.
    WriteFileBytes(path, tag + QByteArray("\xFF\xFB\x90\x00junk", 8) + CbrFrames(20));
    ASSERT_TRUE(mpeg.ReadFromFile(path));
    EXPECT_EQ(mpeg.MPEGStart(), tag.size() + 8);
    EXPECT_EQ(mpeg.BitRate(), 128);

    // More than 1,729 bytes of other data: the rest of the first buffer is not searched.
    WriteFileBytes(path, QByteArray(2000, '\x01') + CbrFrames(30));
    ASSERT_TRUE(mpeg.ReadFromFile(path));
    EXPECT_EQ(mpeg.MPEGStart(), 2000 + 4 * 417);

    // The audio ends before the Lyrics3 block and the ID3v1 tag.
    const QByteArray lyrics = "LYRICSBEGININD0000200AUT00003abc";
    QByteArray v1(128, '\0');
    v1.replace(0, 3, "TAG");
    const QByteArray tail = lyrics + QByteArray::number(lyrics.size()).rightJustified(6, '0') + "LYRICS200" + v1;
    WriteFileBytes(path, CbrFrames(30) + tail);
    ASSERT_TRUE(mpeg.ReadFromFile(path));
    EXPECT_EQ(mpeg.MPEGEnd(), 30 * 417);
    EXPECT_EQ(mpeg.Frames(), 30);
}

TEST(MpegAudio, XingVendorNamesTheEncoder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.mp3"));
    QByteArray frames = CbrFrames(40, 0);
    QByteArray xing("Xing\0\0\0\x0F", 8);
    xing += QByteArray("\0\0\0\x28", 4);     // 40 frames
    xing += QByteArray("\0\0\x41\x28", 4);   // 16680 bytes
    xing += QByteArray(100, '\0') + QByteArray("\0\0\0\x4E", 4) + "LAME3.99";
    frames.replace(36, xing.size(), xing);
    WriteFileBytes(path, frames);
    TMpegAudio mpeg;
    ASSERT_TRUE(mpeg.ReadFromFile(path));
    ASSERT_TRUE(mpeg.VBR().Found);
    EXPECT_EQ(mpeg.VBR().Frames, 40);
    EXPECT_EQ(mpeg.VBR().Scale, 0x4E);
    EXPECT_EQ(mpeg.Encoder(), QStringLiteral("LAME 3.99"));
    EXPECT_EQ(mpeg.BitRate(), 128);
    EXPECT_DOUBLE_EQ(mpeg.Duration(), 1152.0 * 40 / 44100);
}

// Durations counted the encoder's delay and padding: 1.000 s read 1.0709 s, so disc ids built from them
// missed. The LAME header (lame's own and ffmpeg's "Lavc") says both, in CBR "Info" and VBR "Xing" headers.
TEST(MpegAudio, DurationLeavesOutTheEncoderDelayAndPadding)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        double seconds;
        QStringList lame;
        int rate;
    };
    const Case cases[] = {
        {"CBR 320", 1.0, {"-b", "320"}, 44100},
        {"VBR", 1.0, {"-V", "2"}, 44100},
        {"VBR, odd length", 2.3, {"-V", "0"}, 44100},
        {"MPEG-2 mono", 1.0, {"-b", "64", "--resample", "22.05", "-m", "m"}, 22050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("a.mp3"));
        ASSERT_TRUE(MakeMp3(path, c.seconds, c.lame));
        TMpegAudio mpeg;
        ASSERT_TRUE(mpeg.ReadFromFile(path));
        const qint64 samples = std::llround(c.seconds * c.rate);
        EXPECT_EQ(DecodedSamples(path), samples);
        EXPECT_DOUBLE_EQ(mpeg.Duration(), double(samples) / c.rate);
    }
    // ffmpeg's own LAME encoder writes the same header under its name.
    const QString lavc = dir.filePath(QStringLiteral("lavc.mp3"));
    ASSERT_EQ(testing_support::Run(RequireTool("ffmpeg"),
                                   {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1.5", "-c:a", "libmp3lame",
                                    "-b:a", "128k", lavc})
                  .ExitCode,
              0);
    TMpegAudio mpeg;
    ASSERT_TRUE(mpeg.ReadFromFile(lavc));
    EXPECT_DOUBLE_EQ(mpeg.Duration(), 1.5);
}
