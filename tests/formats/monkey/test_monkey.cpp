// Monkey's Audio headers: a real file from the Java encoder judged by mutagen, and hand-built old headers.
#include "formats/monkey/Monkey.h"
#include "formats/toolkit/ByteOrder.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace testing_support;

namespace {

bool MakeApe(const QString& path, double seconds)
{
    const QString wav = path + QStringLiteral(".src.wav");
    if (!MakeWav(wav, seconds))
        return false;
    const QString java = RequireTool(QStringLiteral("java"));
    const TRunResult r = Run(java, {QStringLiteral("-jar"), QStringLiteral("/usr/share/java/jmac.jar"),
                                    QStringLiteral("c2"), wav, path});
    EXPECT_TRUE(r.Ok()) << r.Output.toStdString();
    return r.Ok();
}

struct TOld {
    uint16_t Version, Compression, Flags, Channels;
    uint32_t Rate, TotalFrames, FinalBlocks, Peak;
};

QByteArray OldHeader(const TOld& h)
{
    QByteArray b("MAC ");
    Bytes::AppendLE16(b, h.Version);
    Bytes::AppendLE16(b, h.Compression);
    Bytes::AppendLE16(b, h.Flags);
    Bytes::AppendLE16(b, h.Channels);
    Bytes::AppendLE32(b, h.Rate);
    Bytes::AppendLE32(b, 0);   // header bytes
    Bytes::AppendLE32(b, 0);   // terminating bytes
    Bytes::AppendLE32(b, h.TotalFrames);
    Bytes::AppendLE32(b, h.FinalBlocks);
    Bytes::AppendLE32(b, h.Peak);
    return b;
}

QByteArray NewHeader(uint16_t version, uint32_t blocksPerFrame, uint32_t finalBlocks, uint32_t totalFrames,
                     uint16_t bits, uint16_t channels, uint32_t rate, uint32_t descriptorBytes = 52)
{
    QByteArray b("MAC ");
    Bytes::AppendLE16(b, version);
    Bytes::AppendLE16(b, 0);
    Bytes::AppendLE32(b, descriptorBytes);
    Bytes::AppendLE32(b, 24);
    b.append(20 + 16, '\0');
    b.append(int(descriptorBytes) - 52, '\0');
    Bytes::AppendLE16(b, 3000);
    Bytes::AppendLE16(b, 0);
    Bytes::AppendLE32(b, blocksPerFrame);
    Bytes::AppendLE32(b, finalBlocks);
    Bytes::AppendLE32(b, totalFrames);
    Bytes::AppendLE16(b, bits);
    Bytes::AppendLE16(b, channels);
    Bytes::AppendLE32(b, rate);
    return b;
}

}   // namespace

TEST(Monkey, JavaEncoderFileReadsAsMutagenReadsIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.ape"));
    ASSERT_TRUE(MakeApe(path, 1.5));
    RunPython(QStringLiteral("import sys\nfrom mutagen.apev2 import APEv2\n"
                             "a = APEv2(); a['Title'] = 'Тест'; a['Band'] = 'B'; a.save(sys.argv[1])\n"),
              {path});
    const TRunResult r = RunPython(QStringLiteral(R"(
import sys, json
from mutagen.monkeysaudio import MonkeysAudio
i = MonkeysAudio(sys.argv[1]).info
print(json.dumps({'version': i.version, 'rate': i.sample_rate, 'channels': i.channels,
                  'bits': i.bits_per_sample, 'length': i.length}))
)"),
                                   {path});
    const QJsonObject o = QJsonDocument::fromJson(r.StdOut.toUtf8()).object();

    TMonkey m;
    ASSERT_TRUE(m.LoadFromFile(path));
    EXPECT_EQ(m.VersionStr(), QString::number(o[QStringLiteral("version")].toDouble(), 'f', 2));
    EXPECT_EQ(m.SampleRate(), o[QStringLiteral("rate")].toInt());
    EXPECT_EQ(m.Channels(), o[QStringLiteral("channels")].toInt());
    EXPECT_EQ(m.Bits(), o[QStringLiteral("bits")].toInt());
    EXPECT_NEAR(m.Duration(), o[QStringLiteral("length")].toDouble(), 1e-6);
    EXPECT_EQ(m.TotalSamples(), 66150);
    EXPECT_EQ(m.CompressionModeStr(), QStringLiteral("Normal"));
    EXPECT_EQ(m.APEtag().ReadFrameByNameAsText(QStringLiteral("TITLE")), QStringLiteral("Тест"));
    const qint64 tagBytes = m.APEtag().Size + 32;
    EXPECT_EQ(m.Bitrate(), qRound((m.FileSize() - tagBytes) * 8 / 1000.0 / 1.5));
    EXPECT_GT(m.Ratio(), 0);

    // Preceded by an ID3v2 tag, the stream is read from the end of that tag.
    QByteArray id3("ID3\x03\x00\x00\x00\x00\x01\x00", 10);   // 128 bytes of padding follow
    id3.append(128, '\0');
    const QString tagged = dir.filePath(QStringLiteral("id3.ape"));
    ASSERT_TRUE(WriteFileBytes(tagged, id3 + ReadFileBytes(path)));
    TMonkey t;
    ASSERT_TRUE(t.LoadFromFile(tagged));
    EXPECT_EQ(t.StreamStart(), 138);
    EXPECT_EQ(t.TotalSamples(), m.TotalSamples());
    EXPECT_EQ(t.Bitrate(), m.Bitrate());
}

TEST(Monkey, OldHeadersByVersion)
{
    struct TCase {
        const char* Name;
        TOld Header;
        int64_t Samples;
        int Bits;
        bool Peak;
    } cases[] = {
        {"3.97: 294912 blocks", {3970, 2000, 0, 2, 44100, 3, 10, 0}, 2 * 294912 + 10, 16, false},
        {"3.92: 73728 blocks", {3920, 2000, 1, 1, 22050, 2, 5, 0}, 73728 + 5, 8, false},
        {"3.81 extra high: 73728 blocks", {3810, 4000, 8, 2, 48000, 2, 7, 0}, 73728 + 7, 24, false},
        {"3.80 normal: 9216 blocks", {3800, 2000, 4 | 16 | 32, 2, 44100, 4, 100, 16384}, 3 * 9216 + 100, 16, true},
    };
    QTemporaryDir dir;
    for (const TCase& c : cases) {
        const QString path = dir.filePath(QStringLiteral("old.ape"));
        ASSERT_TRUE(WriteFileBytes(path, OldHeader(c.Header) + QByteArray(1000, 'x')));
        TMonkey m;
        EXPECT_TRUE(m.LoadFromFile(path)) << c.Name;
        EXPECT_EQ(m.TotalSamples(), c.Samples) << c.Name;
        EXPECT_EQ(m.Bits(), c.Bits) << c.Name;
        EXPECT_EQ(m.HasPeakLevel(), c.Peak) << c.Name;
        EXPECT_DOUBLE_EQ(m.Duration(), double(c.Samples) / c.Header.Rate) << c.Name;
        if (c.Peak) {
            EXPECT_TRUE(m.HasSeekElements());
            EXPECT_TRUE(m.WavNotStored());
            EXPECT_DOUBLE_EQ(m.PeakLevelRatio(), 16384.0 / 65536 / 2 * 100);
        }
    }
}

TEST(Monkey, NewHeaderDurationAndBrokenFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("new.ape"));
    ASSERT_TRUE(WriteFileBytes(path, NewHeader(3990, 73728, 1000, 10, 16, 2, 44100) + QByteArray(5000, 'x')));
    TMonkey m;
    ASSERT_TRUE(m.LoadFromFile(path));
    EXPECT_DOUBLE_EQ(m.Duration(), (9.0 * 73728 + 1000) / 44100);
    EXPECT_EQ(m.VersionStr(), QStringLiteral("3.99"));
    EXPECT_EQ(m.CompressionModeStr(), QStringLiteral("High"));

    // A longer descriptor is skipped; a file cut inside the header is not valid.
    ASSERT_TRUE(WriteFileBytes(path, NewHeader(3990, 73728, 1000, 10, 16, 2, 44100, 60)));
    EXPECT_TRUE(m.LoadFromFile(path));
    ASSERT_TRUE(WriteFileBytes(path, NewHeader(3990, 73728, 1000, 10, 16, 2, 44100).left(70)));
    EXPECT_FALSE(m.LoadFromFile(path));
    ASSERT_TRUE(WriteFileBytes(path, QByteArray("RIFF....WAVE")));
    EXPECT_FALSE(m.LoadFromFile(path));
    EXPECT_FALSE(m.LoadFromFile(dir.filePath(QStringLiteral("missing.ape"))));
    EXPECT_EQ(m.Ratio(), 0);
}

TEST(Monkey, CompressionNames)
{
    const std::pair<int, const char*> cases[] = {{0, "Unknown"},      {1000, "Fast"},       {2000, "Normal"},
                                                 {3000, "High"},      {4000, "Extra High"}, {5000, "Insane"},
                                                 {6000, "BrainDead"}, {7000, "7000"},       {2500, "2500"}};
    for (const auto& [mode, name] : cases)
        EXPECT_EQ(MonkeyCompressionName(mode), QString::fromLatin1(name));
}
