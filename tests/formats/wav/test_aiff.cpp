// AIFF / AIFF-C: properties of ffmpeg and sox files against ffprobe, sample rates stored as 80-bit floats,
// damaged chunk layouts, and the "ID3 " chunk.
#include "formats/toolkit/ByteOrder.h"
#include "formats/wav/AiffAudio.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>

using namespace testing_support;

namespace {

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

const QByteArray kRate44100 = Hex("400EAC44000000000000");

QByteArray Chunk(const char* id, const QByteArray& body)
{
    QByteArray b(id, 4);
    Bytes::AppendBE32(b, uint32_t(body.size()));
    b += body;
    if (body.size() & 1)
        b += '\0';
    return b;
}

QByteArray Form(const char* type, const QByteArray& chunks)
{
    QByteArray b("FORM");
    Bytes::AppendBE32(b, uint32_t(4 + chunks.size()));
    return b + QByteArray(type, 4) + chunks;
}

QByteArray CommBody(uint16_t channels, uint32_t frames, uint16_t bits, const QByteArray& rate = kRate44100)
{
    QByteArray b;
    Bytes::AppendBE16(b, channels);
    Bytes::AppendBE32(b, frames);
    Bytes::AppendBE16(b, bits);
    return b + rate;
}

QByteArray Comm(uint16_t channels, uint32_t frames, uint16_t bits, const QByteArray& rate = kRate44100)
{
    return Chunk("COMM", CommBody(channels, frames, bits, rate));
}

// AIFF-C: the compression type and its name as a Pascal string.
QByteArray CommC(uint16_t channels, uint32_t frames, uint16_t bits, const char* type, const QByteArray& name)
{
    return Chunk("COMM", CommBody(channels, frames, bits) + QByteArray(type, 4) + char(name.size()) + name);
}

QByteArray Ssnd(const QByteArray& audio, uint32_t offset = 0)
{
    QByteArray b;
    Bytes::AppendBE32(b, offset);
    Bytes::AppendBE32(b, 0);
    return Chunk("SSND", b + QByteArray(int(offset), '\0') + audio);
}

double Number(const QJsonObject& o, const char* key) { return o[QLatin1String(key)].toVariant().toDouble(); }

QJsonObject FfprobeStream(const QString& path)
{
    const TRunResult r = testing_support::Run(
        RequireTool(QStringLiteral("ffprobe")),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=sample_rate,channels,bits_per_sample,duration,duration_ts,bit_rate"),
         QStringLiteral("-of"), QStringLiteral("json"), path});
    return QJsonDocument::fromJson(r.StdOut.toUtf8()).object()[QStringLiteral("streams")].toArray().at(0).toObject();
}

// Three quarters of a second of a 440 Hz tone, by ffmpeg with a codec or by sox with a sample size.
QStringList ToneArguments(bool sox, const char* rate, int channels, const char* encoding, const QString& path)
{
    if (sox)
        return {QStringLiteral("-n"),      QStringLiteral("-r"),   QLatin1String(rate),     QStringLiteral("-c"),
                QString::number(channels), QStringLiteral("-b"),   QLatin1String(encoding), path,
                QStringLiteral("synth"),   QStringLiteral("0.75"), QStringLiteral("sine"),  QStringLiteral("440")};
    return {QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-f"),
            QStringLiteral("lavfi"),
            QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:duration=0.75:sample_rate=") + QLatin1String(rate),
            QStringLiteral("-ac"),
            QString::number(channels),
            QStringLiteral("-c:a"),
            QLatin1String(encoding),
            QStringLiteral("-f"),
            QStringLiteral("aiff"),
            path};
}

}   // namespace

TEST(Aiff, PropertiesOfFfmpegAndSoxFilesAsFfprobeSeesThem)
{
    struct TCase {
        const char* File;
        bool Sox;
        const char* Rate;
        int Channels;
        const char* Encoding;   // ffmpeg's codec, or sox's bits
        QString Format;
        QString Mode;
        double Tolerance;   // relative, of duration and bit rate
    } cases[] = {
        {"s16be.aiff", false, "44100", 2, "pcm_s16be", QStringLiteral("AIFF PCM"), QStringLiteral("Stereo"), 1e-9},
        {"s24be.aiff", false, "48000", 1, "pcm_s24be", QStringLiteral("AIFF PCM"), QStringLiteral("Mono"), 1e-9},
        {"sowt.aif", false, "44100", 2, "pcm_s16le", QStringLiteral("AIFF-C PCM little-endian"),
         QStringLiteral("Stereo"), 1e-9},
        {"fl32.aif", false, "48000", 1, "pcm_f32be", QStringLiteral("AIFF-C 32-bit float"), QStringLiteral("Mono"),
         1e-9},
        {"fl64.aif", false, "44100", 1, "pcm_f64be", QStringLiteral("AIFF-C 64-bit float"), QStringLiteral("Mono"),
         1e-9},
        {"ulaw.aif", false, "8000", 1, "pcm_mulaw", QStringLiteral("AIFF-C MU-LAW"), QStringLiteral("Mono"), 1e-9},
        {"alaw.aif", false, "44100", 2, "pcm_alaw", QStringLiteral("AIFF-C A-LAW"), QStringLiteral("Stereo"), 1e-9},
        // "COMM" counts packets of 64 sample frames here.
        {"ima4.aif", false, "48000", 2, "adpcm_ima_qt", QStringLiteral("AIFF-C IMA ADPCM"), QStringLiteral("Stereo"),
         1e-9},
        // sox puts a "COMT" chunk before "COMM".
        {"sox.aiff", true, "96000", 3, "24", QStringLiteral("AIFF PCM"), QStringLiteral("Multichannel"), 1e-9},
        {"sox.aifc", true, "11025", 1, "8", QStringLiteral("AIFF-C PCM"), QStringLiteral("Mono"), 1e-9},
        // An old Mac rate (22254.54...): ffprobe rounds it to whole hertz before dividing, we do not.
        {"oddrate.aiff", true, "22254.5454545", 2, "16", QStringLiteral("AIFF PCM"), QStringLiteral("Stereo"), 1e-4},
    };
    QTemporaryDir dir;
    for (const TCase& c : cases) {
        const QString path = dir.filePath(QLatin1String(c.File));
        const TRunResult made = testing_support::Run(RequireTool(QLatin1String(c.Sox ? "sox" : "ffmpeg")),
                                                     ToneArguments(c.Sox, c.Rate, c.Channels, c.Encoding, path));
        ASSERT_TRUE(made.Ok()) << c.File << ": " << made.Output.toStdString();
        const QJsonObject probe = FfprobeStream(path);
        ASSERT_FALSE(probe.isEmpty()) << c.File;

        TAIFFfile a;
        ASSERT_TRUE(a.ReadFromFile(path)) << c.File;
        ASSERT_TRUE(a.Valid()) << c.File;
        EXPECT_EQ(a.SampleRate(), uint32_t(Number(probe, "sample_rate"))) << c.File;
        EXPECT_EQ(a.ChannelNumber(), Number(probe, "channels")) << c.File;
        EXPECT_EQ(a.BitsPerSample(), Number(probe, "bits_per_sample")) << c.File;
        EXPECT_EQ(a.SampleNumber(), uint64_t(Number(probe, "duration_ts"))) << c.File;
        const double duration = Number(probe, "duration");
        EXPECT_NEAR(a.Duration(), duration, 1e-6 + duration * c.Tolerance) << c.File;
        const double bitrate = Number(probe, "bit_rate") / 1000;
        EXPECT_NEAR(a.Bitrate(), bitrate, 1e-9 + bitrate * c.Tolerance) << c.File;
        EXPECT_EQ(a.Format(), c.Format) << c.File;
        EXPECT_EQ(a.ChannelMode(), c.Mode) << c.File;
        EXPECT_EQ(a.FileSize(), QFileInfo(path).size()) << c.File;
        // The sound data runs to the end of the file, or to its pad byte.
        EXPECT_EQ(a.AudioOffset() + a.AudioSize() + (a.AudioSize() & 1), a.FileSize()) << c.File;
    }
    TAIFFfile a;
    ASSERT_TRUE(a.ReadFromFile(dir.filePath(QStringLiteral("sox.aifc"))));
    EXPECT_EQ(a.CompressionType(), QByteArray("NONE"));
    EXPECT_EQ(a.CompressionName(), QStringLiteral("not compressed"));
    ASSERT_TRUE(a.ReadFromFile(dir.filePath(QStringLiteral("s16be.aiff"))));
    EXPECT_FALSE(a.IsAIFC());
    EXPECT_DOUBLE_EQ(a.Bitrate(), 1411.2);
    EXPECT_EQ(a.AudioOffset(), 54);
}

TEST(Aiff, SampleRatesStoredAsExtendedFloats)
{
    struct TCase {
        const char* Bytes;
        uint32_t Rate;
        double Exact;
    } cases[] = {
        {"400BFA00000000000000", 8000, 8000},
        {"400CAC44000000000000", 11025, 11025},
        {"400DAC44000000000000", 22050, 22050},
        {"400DFA00000000000000", 32000, 32000},
        {"400EAC44000000000000", 44100, 44100},
        {"400EBB80000000000000", 48000, 48000},
        {"400FAC44000000000000", 88200, 88200},
        {"400FBB80000000000000", 96000, 96000},
        {"4010AC44000000000000", 176400, 176400},
        {"4010BB80000000000000", 192000, 192000},
        {"400DADDD1745D1745D17", 22255, 244800.0 / 11},   // an old Mac rate
        {"400F5622000000000000", 44100, 44100},           // integer bit left clear (unnormalised)
        // No usable rate: negative, zero, infinity, NaN, a denormal, half a hertz, beyond 32 bits.
        {"C00EAC44000000000000", 0, 0},
        {"00000000000000000000", 0, 0},
        {"7FFF8000000000000000", 0, 0},
        {"7FFFC000000000000000", 0, 0},
        {"00018000000000000000", 0, 0},
        {"3FFE8000000000000000", 0, 0},
        {"40278000000000000000", 0, 0},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.aiff"));
    for (const TCase& c : cases) {
        ASSERT_TRUE(WriteFileBytes(path, Form("AIFF", Comm(2, 1000, 16, Hex(c.Bytes)) + Ssnd(QByteArray(4000, '\1')))));
        TAIFFfile a;
        ASSERT_TRUE(a.ReadFromFile(path)) << c.Bytes;
        EXPECT_TRUE(a.Valid()) << c.Bytes;
        EXPECT_EQ(a.SampleRate(), c.Rate) << c.Bytes;
        EXPECT_NEAR(a.ExactSampleRate(), c.Exact, 1e-9) << c.Bytes;
        EXPECT_NEAR(a.Duration(), c.Exact ? 1000 / c.Exact : 0, 1e-12) << c.Bytes;
        EXPECT_NEAR(a.Bitrate(), c.Exact * 32 / 1000, 1e-9) << c.Bytes;
    }
}

TEST(Aiff, DamagedAndUnusualLayouts)
{
    const QByteArray audio(400, '\x55');
    QByteArray shortForm = Form("AIFF", Comm(2, 100, 16) + Ssnd(audio));
    Bytes::PutBE32(shortForm.data() + 4, 4);
    QByteArray endlessSound = Form("AIFF", Comm(2, 100, 16) + Ssnd(audio));
    Bytes::PutBE32(endlessSound.data() + 38 + 4, 0xFFFFFFFFu);
    endlessSound.chop(100);
    QByteArray commPastEnd = Form("AIFF", Comm(2, 100, 16));
    Bytes::PutBE32(commPastEnd.data() + 12 + 4, 1000);
    QByteArray hugeBeforeComm = Form("AIFF", Chunk("JUNK", "abcd") + Comm(2, 100, 16) + Ssnd(audio));
    Bytes::PutBE32(hugeBeforeComm.data() + 12 + 4, 0x7FFFFFF0u);
    const QByteArray wav("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\1\0\2\0\x44\xAC\0\0\x10\xB1\2\0\4\0\x10\0data\0\0\0\0", 44);
    struct TCase {
        const char* Name;
        QByteArray File;
        bool ReadOk;
        bool Valid;
        uint64_t Frames;
        qint64 AudioOffset;
        qint64 AudioSize;
        QString Format;
    } cases[] = {
        {"plain", Form("AIFF", Comm(2, 100, 16) + Ssnd(audio)), true, true, 100, 54, 400, QStringLiteral("AIFF PCM")},
        {"COMM after SSND", Form("AIFF", Ssnd(audio) + Comm(2, 100, 16)), true, true, 100, 28, 400,
         QStringLiteral("AIFF PCM")},
        {"odd-sized chunk before COMM", Form("AIFF", Chunk("ANNO", "abcde") + Comm(2, 100, 16) + Ssnd(audio)), true,
         true, 100, 68, 400, QStringLiteral("AIFF PCM")},
        {"SSND with an offset", Form("AIFF", Comm(2, 100, 16) + Ssnd(audio, 6)), true, true, 100, 60, 400,
         QStringLiteral("AIFF PCM")},
        {"FORM size short of the chunks", shortForm, true, true, 100, 54, 400, QStringLiteral("AIFF PCM")},
        {"SSND size past the end", endlessSound, true, true, 100, 54, 300, QStringLiteral("AIFF PCM")},
        {"COMM size past the end", commPastEnd, true, true, 100, 0, 0, QStringLiteral("AIFF PCM")},
        {"SSND offset past its chunk", Form("AIFF", Comm(2, 100, 16) + Chunk("SSND", Hex("0000FFFF00000000") + audio)),
         true, true, 100, 38 + 8 + 408, 0, QStringLiteral("AIFF PCM")},
        // An odd-length compression name makes "COMM" odd-sized: the pad byte must be skipped to find SSND.
        {"AIFF-C with a name", Form("AIFC", CommC(1, 100, 16, "sowt", "ab") + Ssnd(audio)), true, true, 100,
         12 + 34 + 16, 400, QStringLiteral("AIFF-C PCM little-endian")},
        {"AIFF-C without compression type", Form("AIFC", Comm(1, 100, 16) + Ssnd(audio)), true, true, 100, 54, 400,
         QStringLiteral("AIFF-C")},
        {"AIFF-C unknown codec", Form("AIFC", CommC(1, 100, 16, "QDM2", "") + Ssnd(audio)), true, true, 100,
         12 + 32 + 16, 400, QStringLiteral("AIFF-C QDM2")},
        {"missing COMM", Form("AIFF", Ssnd(audio)), true, false, 0, 0, 0, QString()},
        {"COMM cut short", Form("AIFF", Chunk("COMM", QByteArray(10, '\1'))), true, false, 0, 0, 0, QString()},
        {"chunk past the end before COMM", hugeBeforeComm, true, false, 0, 0, 0, QString()},
        {"no channels", Form("AIFF", Comm(0, 100, 16) + Ssnd(audio)), true, false, 0, 0, 0, QString()},
        {"another FORM type", Form("8SVX", Comm(2, 100, 16) + Ssnd(audio)), true, false, 0, 0, 0, QString()},
        {"a WAV file", wav, true, false, 0, 0, 0, QString()},
        {"FORM header alone", Form("AIFF", QByteArray()), true, false, 0, 0, 0, QString()},
        {"eight bytes", QByteArray("FORM\0\0\0\0", 8), false, false, 0, 0, 0, QString()},
        {"0-byte file", QByteArray(), false, false, 0, 0, 0, QString()},
    };
    QTemporaryDir dir;
    for (const TCase& c : cases) {
        const QString path = dir.filePath(QStringLiteral("l.aiff"));
        ASSERT_TRUE(WriteFileBytes(path, c.File));
        TAIFFfile a;
        EXPECT_EQ(a.ReadFromFile(path), c.ReadOk) << c.Name;
        EXPECT_EQ(a.Valid(), c.Valid) << c.Name;
        EXPECT_EQ(a.SampleNumber(), c.Frames) << c.Name;
        EXPECT_EQ(a.AudioOffset(), c.AudioOffset) << c.Name;
        EXPECT_EQ(a.AudioSize(), c.AudioSize) << c.Name;
        EXPECT_EQ(a.Format(), c.Format) << c.Name;
        if (!c.Valid) {
            EXPECT_EQ(a.Duration(), 0) << c.Name;
            EXPECT_EQ(a.Bitrate(), 0) << c.Name;
        }
        // A writer reads the file through its own open device: same answers.
        QByteArray bytes = c.File;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        TAIFFfile b;
        EXPECT_EQ(b.ReadFromDevice(buffer, path), c.ReadOk) << c.Name;
        EXPECT_EQ(b.Valid(), c.Valid) << c.Name;
        EXPECT_EQ(b.SampleNumber(), c.Frames) << c.Name;
        EXPECT_EQ(b.AudioSize(), c.AudioSize) << c.Name;
    }
    TAIFFfile a;
    ASSERT_TRUE(WriteFileBytes(dir.filePath(QStringLiteral("n.aifc")),
                               Form("AIFC", CommC(1, 100, 16, "sowt", "ab") + Ssnd(audio))));
    ASSERT_TRUE(a.ReadFromFile(dir.filePath(QStringLiteral("n.aifc"))));
    EXPECT_EQ(a.CompressionName(), QStringLiteral("ab"));
    // A codec we do not know: bit rate from the bytes of sound over the playing time.
    ASSERT_TRUE(WriteFileBytes(dir.filePath(QStringLiteral("q.aifc")),
                               Form("AIFC", CommC(1, 44100, 16, "QDM2", "") + Ssnd(audio))));
    ASSERT_TRUE(a.ReadFromFile(dir.filePath(QStringLiteral("q.aifc"))));
    EXPECT_DOUBLE_EQ(a.Bitrate(), 3.2);
    // 12-bit samples are stored in two bytes each.
    ASSERT_TRUE(WriteFileBytes(dir.filePath(QStringLiteral("12.aiff")), Form("AIFF", Comm(1, 100, 12) + Ssnd(audio))));
    ASSERT_TRUE(a.ReadFromFile(dir.filePath(QStringLiteral("12.aiff"))));
    EXPECT_EQ(a.BitsPerSample(), 12);
    EXPECT_DOUBLE_EQ(a.Bitrate(), 705.6);
    EXPECT_FALSE(a.ReadFromFile(dir.filePath(QStringLiteral("missing.aiff"))));
    EXPECT_FALSE(a.ReadFromFile(dir.path()));
}

TEST(Aiff, Id3ChunkWrittenByFfmpegAndMutagen)
{
    QTemporaryDir dir;
    const QString ff = dir.filePath(QStringLiteral("ff.aif"));
    QStringList args = ToneArguments(false, "44100", 1, "pcm_f32be", ff);
    args.insert(args.size() - 1, QStringLiteral("-write_id3v2"));
    args.insert(args.size() - 1, QStringLiteral("1"));
    args.insert(args.size() - 1, QStringLiteral("-metadata"));
    args.insert(args.size() - 1, QStringLiteral("title=Песня"));
    ASSERT_TRUE(testing_support::Run(RequireTool(QStringLiteral("ffmpeg")), args).Ok());
    const QString mu = dir.filePath(QStringLiteral("mu.aiff"));
    ASSERT_TRUE(WriteFileBytes(mu, Form("AIFF", Comm(2, 100, 16) + Ssnd(QByteArray(400, '\1')))));
    RunPython(QStringLiteral("import sys\nfrom mutagen.aiff import AIFF\nfrom mutagen.id3 import TIT2\n"
                             "f = AIFF(sys.argv[1]); f.add_tags()\n"
                             "f.tags.add(TIT2(encoding=3, text='Песня')); f.save()\n"),
              {mu});
    for (const QString& path : {ff, mu}) {
        TAIFFfile a;
        ASSERT_TRUE(a.ReadFromFile(path, TPictureData::Skip));
        EXPECT_TRUE(a.Valid()) << path.toStdString();
        EXPECT_EQ(a.ID3v2().GetUnicodeText("TIT2"), QStringLiteral("Песня")) << path.toStdString();
        EXPECT_EQ(a.ID3v2().FileName, path) << path.toStdString();
        // The tag chunk follows the sound data and is not part of it.
        EXPECT_LT(a.AudioOffset() + a.AudioSize(), a.FileSize()) << path.toStdString();
    }
    TAIFFfile a;
    ASSERT_TRUE(a.ReadFromFile(mu));
    EXPECT_EQ(a.AudioSize(), 400);
    EXPECT_EQ(a.SampleNumber(), 100u);
}

TEST(Aiff, ASharedReaderForgetsThePreviousFile)
{
    // The song model keeps one reader per thread: a file that is no AIFF must not show the last one's values.
    QTemporaryDir dir;
    const QString tagged = dir.filePath(QStringLiteral("t.aifc"));
    ASSERT_TRUE(WriteFileBytes(tagged, Form("AIFC", CommC(2, 100, 16, "sowt", "x") + Ssnd(QByteArray(400, '\1')))));
    RunPython(QStringLiteral("import sys\nfrom mutagen.aiff import AIFF\nfrom mutagen.id3 import TIT2\n"
                             "f = AIFF(sys.argv[1]); f.add_tags(); f.tags.add(TIT2(encoding=3, text='x')); f.save()\n"),
              {tagged});
    const QString wav = dir.filePath(QStringLiteral("w.wav"));
    ASSERT_TRUE(MakeWav(wav, 0.1));
    TAIFFfile a;
    ASSERT_TRUE(a.ReadFromFile(tagged));
    ASSERT_TRUE(a.Valid());
    ASSERT_TRUE(a.ID3v2().Loaded);
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(a.ReadFromDevice(file, wav));
    EXPECT_FALSE(a.Valid());
    EXPECT_FALSE(a.ID3v2().Loaded);
    EXPECT_EQ(a.SampleRate(), 0u);
    EXPECT_EQ(a.ChannelNumber(), 0);
    EXPECT_TRUE(a.CompressionType().isEmpty());
    EXPECT_TRUE(a.CompressionName().isEmpty());
    EXPECT_EQ(a.Format(), QString());
    EXPECT_EQ(a.FileName(), wav);
}
