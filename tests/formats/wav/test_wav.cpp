// WAV: header properties against mutagen on sox and ffmpeg files, trimming judged by ffmpeg's decoding,
// silence at the ends, and the "id3 " chunk.
#include "formats/toolkit/ByteOrder.h"
#include "formats/wav/WavAudio.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace testing_support;

namespace {

QByteArray Chunk(const char* id, const QByteArray& body)
{
    QByteArray b(id, 4);
    Bytes::AppendLE32(b, uint32_t(body.size()));
    b += body;
    if (body.size() & 1)
        b += '\0';
    return b;
}

QByteArray Fmt(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits)
{
    QByteArray b;
    Bytes::AppendLE16(b, format);
    Bytes::AppendLE16(b, channels);
    Bytes::AppendLE32(b, rate);
    Bytes::AppendLE32(b, rate * channels * bits / 8);
    Bytes::AppendLE16(b, uint16_t(channels * bits / 8));
    Bytes::AppendLE16(b, bits);
    return Chunk("fmt ", b);
}

QByteArray Riff(const QByteArray& chunks)
{
    QByteArray b("RIFF");
    Bytes::AppendLE32(b, uint32_t(4 + chunks.size()));
    return b + "WAVE" + chunks;
}

// 16-bit stereo samples counting up, never zero.
QByteArray Samples(int count, int first = 1)
{
    QByteArray b;
    for (int i = 0; i < count; ++i) {
        Bytes::AppendLE16(b, uint16_t(first + i));
        Bytes::AppendLE16(b, uint16_t(first + i));
    }
    return b;
}

QJsonObject MutagenInfo(const QString& path)
{
    const TRunResult r = RunPython(QStringLiteral(R"(
import sys, json
from mutagen.wave import WAVE
f = WAVE(sys.argv[1])
i = f.info
print(json.dumps({'length': i.length, 'rate': i.sample_rate, 'channels': i.channels, 'bits': i.bits_per_sample,
                  'title': str(f.tags['TIT2']) if f.tags and 'TIT2' in f.tags else ''}))
)"),
                                   {path});
    return QJsonDocument::fromJson(r.StdOut.toUtf8()).object();
}

}   // namespace

TEST(Wav, PropertiesOfSoxAndFfmpegFilesAsMutagenSeesThem)
{
    QTemporaryDir dir;
    const QString sox = dir.filePath(QStringLiteral("sox.wav"));
    ASSERT_TRUE(MakeWav(sox, 1.25, 22050, 1));
    const QString ffmpeg = dir.filePath(QStringLiteral("ff.wav"));   // with a LIST chunk before the data
    ASSERT_TRUE(testing_support::Run(RequireTool(QStringLiteral("ffmpeg")),
                                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), sox,
                                      QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-metadata"),
                                      QStringLiteral("title=x"), ffmpeg})
                    .Ok());
    for (const QString& path : {sox, ffmpeg}) {
        TWAVfile w;
        ASSERT_TRUE(w.ReadFromFile(path));
        ASSERT_TRUE(w.Valid());
        const QJsonObject m = MutagenInfo(path);
        EXPECT_NEAR(w.Duration(), m[QStringLiteral("length")].toDouble(), 1e-6) << path.toStdString();
        EXPECT_EQ(w.SampleRate(), uint32_t(m[QStringLiteral("rate")].toInt()));
        EXPECT_EQ(w.ChannelNumber(), m[QStringLiteral("channels")].toInt());
        EXPECT_EQ(w.BitsPerSample(), m[QStringLiteral("bits")].toInt());
        EXPECT_EQ(w.SampleNumber(), 27562u);
        EXPECT_EQ(w.Format(), QStringLiteral("Windows PCM"));
    }
    TWAVfile w;
    ASSERT_TRUE(w.ReadFromFile(sox));
    EXPECT_EQ(w.HeaderSize(), 44u);
    EXPECT_EQ(w.ChannelMode(), QStringLiteral("Mono"));
    EXPECT_DOUBLE_EQ(w.Bitrate(), 352.8);
    EXPECT_EQ(w.FileSize(), uint32_t(QFileInfo(sox).size()));
}

TEST(Wav, HeaderVariants)
{
    const QByteArray pcm = Samples(100);
    struct TCase {
        const char* Name;
        QByteArray File;
        bool Valid;
        uint32_t Samples;
        uint32_t HeaderSize;
        QString Mode;
    } cases[] = {
        {"canonical", Riff(Fmt(1, 2, 44100, 16) + Chunk("data", pcm)), true, 100, 44, QStringLiteral("Stereo")},
        {"LIST before data",
         Riff(Fmt(1, 2, 44100, 16) + Chunk("LIST", QByteArray("INFOISFT\x04\0\0\0abc\0", 16)) + Chunk("data", pcm)),
         true, 100, 44 + 24, QStringLiteral("Stereo")},
        {"six channels", Riff(Fmt(1, 6, 48000, 16) + Chunk("data", QByteArray(1200, '\1'))), true, 100, 44,
         QStringLiteral("Multichannel")},
        {"no channels", Riff(Fmt(1, 0, 44100, 16) + Chunk("data", pcm)), false, 0, 0, QStringLiteral("Unknown")},
        {"not WAVE", QByteArray("RIFF\0\0\0\0AVI ", 12) + QByteArray(40, '\0'), false, 0, 0, QStringLiteral("Unknown")},
    };
    QTemporaryDir dir;
    for (const TCase& c : cases) {
        const QString path = dir.filePath(QStringLiteral("v.wav"));
        ASSERT_TRUE(WriteFileBytes(path, c.File));
        TWAVfile w;
        EXPECT_TRUE(w.ReadFromFile(path)) << c.Name;
        EXPECT_EQ(w.Valid(), c.Valid) << c.Name;
        EXPECT_EQ(w.SampleNumber(), c.Samples) << c.Name;
        EXPECT_EQ(w.HeaderSize(), c.HeaderSize) << c.Name;
        EXPECT_EQ(w.ChannelMode(), c.Mode) << c.Name;
    }
    TWAVfile w;
    const QString tiny = dir.filePath(QStringLiteral("tiny.wav"));
    ASSERT_TRUE(WriteFileBytes(tiny, "RIFF"));
    EXPECT_FALSE(w.ReadFromFile(tiny));
    EXPECT_FALSE(w.ReadFromFile(dir.filePath(QStringLiteral("missing.wav"))));
    EXPECT_EQ(w.Duration(), 0);
}

TEST(Wav, TrimmingGivesTheSamplesFfmpegExpects)
{
    QTemporaryDir dir;
    const QByteArray fmt = Fmt(1, 2, 44100, 16);
    const QByteArray pcm = Samples(1000);
    const QString path = dir.filePath(QStringLiteral("t.wav"));
    const QByteArray original = Riff(fmt + Chunk("data", pcm));
    ASSERT_TRUE(WriteFileBytes(path, original));

    TWAVfile w;
    ASSERT_TRUE(w.ReadFromFile(path));
    EXPECT_TRUE(w.TrimFromBeginning(0));
    EXPECT_EQ(ReadFileBytes(path), original);
    EXPECT_FALSE(w.TrimFromBeginning(1001));
    EXPECT_FALSE(w.TrimFromEnd(1001));
    EXPECT_EQ(ReadFileBytes(path), original);

    ASSERT_TRUE(w.TrimFromBeginning(100));
    EXPECT_EQ(ReadFileBytes(path).size(), original.size());
    ASSERT_TRUE(w.TrimFromEnd(50));
    EXPECT_EQ(w.SampleNumber(), 850u);
    const QByteArray trimmed = ReadFileBytes(path);
    EXPECT_EQ(Bytes::LE32(trimmed.constData() + 4), uint32_t(trimmed.size() - 8));

    const QString expected = dir.filePath(QStringLiteral("e.wav"));
    ASSERT_TRUE(WriteFileBytes(expected, Riff(fmt + Chunk("data", pcm.mid(400, 850LL * 4)))));
    EXPECT_EQ(DecodedPcmHash(path), DecodedPcmHash(expected));
    TWAVfile again;
    ASSERT_TRUE(again.ReadFromFile(path));
    EXPECT_EQ(again.SampleNumber(), 850u);

    // A read-only file is refused and left alone.
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    EXPECT_FALSE(again.TrimFromEnd(10));
    EXPECT_FALSE(again.TrimFromBeginning(10));
    EXPECT_EQ(ReadFileBytes(path), trimmed);
}

TEST(Wav, TrimOfACutOffFileNeverGrowsIt)
{
    // Regression (found by fuzzing): a data chunk claiming far more than the file holds made TrimFromEnd
    // extend a 100-byte file to the claimed size.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.wav"));
    QByteArray bytes = Riff(Fmt(1, 2, 44100, 16) + Chunk("data", Samples(1000)));
    bytes.truncate(bytes.size() - 3000);
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    TWAVfile w;
    w.ReadFromFile(path);
    EXPECT_FALSE(w.TrimFromEnd(1));
    EXPECT_EQ(ReadFileBytes(path), bytes);
}

TEST(Wav, TrimFromEndKeepsTheId3ChunkAfterTheAudio)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tag.wav"));
    ASSERT_TRUE(WriteFileBytes(path, Riff(Fmt(1, 2, 44100, 16) + Chunk("data", Samples(1000)))));
    RunPython(
        QStringLiteral("import sys\nfrom mutagen.wave import WAVE\nfrom mutagen.id3 import TIT2\n"
                       "f = WAVE(sys.argv[1]); f.add_tags(); f.tags.add(TIT2(encoding=3, text='Песня')); f.save()\n"),
        {path});
    TWAVfile w;
    ASSERT_TRUE(w.ReadFromFile(path));
    EXPECT_EQ(w.ID3v2().GetUnicodeText("TIT2"), QStringLiteral("Песня"));
    ASSERT_TRUE(w.TrimFromEnd(501));
    const QJsonObject m = MutagenInfo(path);
    EXPECT_EQ(m[QStringLiteral("title")].toString(), QStringLiteral("Песня"));
    EXPECT_NEAR(m[QStringLiteral("length")].toDouble(), 499.0 / 44100, 1e-9);
    const QString expected = dir.filePath(QStringLiteral("e.wav"));
    ASSERT_TRUE(WriteFileBytes(expected, Riff(Fmt(1, 2, 44100, 16) + Chunk("data", Samples(499)))));
    EXPECT_EQ(DecodedPcmHash(path), DecodedPcmHash(expected));
    const QByteArray bytes = ReadFileBytes(path);
    EXPECT_EQ(Bytes::LE32(bytes.constData() + 4), uint32_t(bytes.size() - 8));
}

TEST(Wav, FindSilenceCountsZeroWordsAtBothEnds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.wav"));
    const QByteArray data = QByteArray(40, '\0') + Samples(3) + QByteArray(28, '\0');
    ASSERT_TRUE(WriteFileBytes(path, Riff(Fmt(1, 2, 44100, 16) + Chunk("data", data))));
    TWAVfile w;
    ASSERT_TRUE(w.ReadFromFile(path));
    w.FindSilence(true, true);
    EXPECT_EQ(w.AmountTrimBegin(), 10u);
    EXPECT_EQ(w.AmountTrimEnd(), 7u);

    ASSERT_TRUE(WriteFileBytes(path, Riff(Fmt(1, 2, 44100, 16) + Chunk("data", QByteArray(200000, '\0')))));
    ASSERT_TRUE(w.ReadFromFile(path));
    w.FindSilence(true, false);
    EXPECT_EQ(w.AmountTrimBegin(), 50000u);
    EXPECT_EQ(w.AmountTrimEnd(), 0u);
}

// Found by fuzzing: cutting an odd number of bytes from the start made "fmt " odd-sized, so that the data header
// stood where the pad byte belongs and every later chunk, a new tag among them, could no longer be found.
TEST(Wav, TrimOfAnOddNumberOfBytesFromTheStartIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mono8.wav"));
    const QByteArray original = Riff(Fmt(1, 1, 8000, 8) + Chunk("data", QByteArray(101, '\x80')));
    ASSERT_TRUE(WriteFileBytes(path, original));
    TWAVfile w;
    ASSERT_TRUE(w.ReadFromFile(path));
    EXPECT_FALSE(w.TrimFromBeginning(1));
    EXPECT_EQ(ReadFileBytes(path), original);
    EXPECT_TRUE(w.TrimFromBeginning(2));
    TWAVfile again;
    ASSERT_TRUE(again.ReadFromFile(path));
    EXPECT_EQ(again.SampleNumber(), 99u);
}
