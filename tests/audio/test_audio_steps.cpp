// The decode and encode steps against the real tools: every step's output checked by ffmpeg, failures that
// leave nothing behind (exit status, stop, missing tools, codecs ffmpeg cannot encode), the option tables.
#include "AudioFixtures.h"
#include "audio/AudioSteps.h"
#include "audio/ToolOptions.h"
#include "audio/ToolProcess.h"

#include <QTemporaryDir>

#include <thread>

using namespace audio_fixtures;

namespace {

class AudioSteps : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return Dir.filePath(name); }
    QTemporaryDir Dir;
};

using TDecoder = bool (*)(const QString&, const QString&, TStepControl&);

// The sample bytes of a WAV we wrote: its data chunk, which follows "fmt ".
QByteArray Samples(const QByteArray& wav)
{
    const qsizetype data = wav.indexOf("data");
    if (data < 0 || wav.size() < data + 8)
        return {};
    const auto size = qsizetype(quint8(wav[data + 4]) | quint8(wav[data + 5]) << 8 | quint8(wav[data + 6]) << 16 |
                                qsizetype(quint8(wav[data + 7])) << 24);
    return wav.mid(data + 8, size);
}

bool DecodeFlacPlain(const QString& in, const QString& out, TStepControl& c)
{
    return DecodeFlac(in, out, QString(), c);
}

}   // namespace

TEST_F(AudioSteps, EveryDecoderMakesAWavOfTheSameLength)
{
    const struct {
        const char* Source;
        const char* Codec;
        TDecoder Decode;
    } cases[] = {
        {"a.mp3", "", DecodeMp3},        {"a.ogg", "", DecodeOgg},    {"a.opus", "", DecodeOpus},
        {"a.flac", "", DecodeFlacPlain}, {"a.ape", "", DecodeApe},    {"a.wma", "", DecodeWma},
        {"l.m4a", "alac", DecodeAlac},   {"c.m4a", "aac", DecodeAac},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Source);
        const QString source = Path(QString::fromLatin1(c.Source));
        ASSERT_TRUE(MakeSource(source, 0.5, QString::fromLatin1(c.Codec)));
        const QString wav = source + QStringLiteral(".wav");
        TStepControl control;
        QVector<int> reports;
        control.Progress = [&](int v) {
            reports << v;
            return false;
        };
        ASSERT_TRUE(c.Decode(source, wav, control)) << control.Error.toStdString();
        EXPECT_TRUE(control.Error.isEmpty());
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_EQ(reports.last(), 100);
        EXPECT_EQ(ProbeCodec(wav).left(4), QStringLiteral("pcm_"));
        EXPECT_TRUE(DecodesCleanly(wav));
        EXPECT_NEAR(ProbeDuration(wav), 0.5, FrameSeconds(source) + 0.001);
    }
}

TEST_F(AudioSteps, EveryEncoderMakesAFileFfmpegDecodes)
{
    const QString wav = Path(QStringLiteral("in.wav"));
    ASSERT_TRUE(MakeWav(wav, 0.5));
    using TEncoder = std::function<bool(const QString&, const QString&, TStepControl&)>;
    const auto with = [](auto encode, const char* options) -> TEncoder {
        return [encode, options](const QString& in, const QString& out, TStepControl& c) {
            return encode(in, out, QString::fromLatin1(options), c);
        };
    };
    const struct {
        const char* Output;
        const char* Codec;
        TEncoder Encode;
    } cases[] = {
        {"o.mp3", "mp3", with(EncodeMp3, "-b 192 -m j")},
        {"o.flac", "flac", with(EncodeFlac, "-5")},
        {"l.m4a", "alac", with(EncodeAlac, "")},
        {"a.m4a", "aac",
         [](const QString& i, const QString& o, TStepControl& c) {
             return EncodeAac(i, o, QStringLiteral("-V91"), 0, c);
         }},
        {"n.m4a", "aac",
         [](const QString& i, const QString& o, TStepControl& c) {
             return EncodeAac(i, o, QStringLiteral("-q 0.5"), 1, c);
         }},
        {"o.ape", "ape", with(EncodeApe, "-c2000")},
        {"o.ogg", "vorbis", with(EncodeOgg, "-q3")},
        {"o.wma", "wmav2", with(EncodeWma, "-c std -m cbr -b128")},
        {"v.wma", "wmav2", with(EncodeWma, "-c std -m vbr -q75")},
        {"o.opus", "opus", with(EncodeOpus, "--bitrate 96")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Output);
        const QString out = Path(QString::fromLatin1(c.Output));
        TStepControl control;
        ASSERT_TRUE(c.Encode(wav, out, control)) << control.Error.toStdString();
        EXPECT_EQ(ProbeCodec(out), QString::fromLatin1(c.Codec));
        EXPECT_TRUE(DecodesCleanly(out));
        EXPECT_NEAR(ProbeDuration(out), 0.5, FrameSeconds(out) + 0.001);
    }
    // Nothing but the outputs and the input: no temporary names left beside them.
    EXPECT_EQ(Leftovers(Dir.path()).size(), qsizetype(std::size(cases)) + 1)
        << Leftovers(Dir.path()).join(QLatin1Char(' ')).toStdString();
}

TEST_F(AudioSteps, LosslessStepsKeepTheSamples)
{
    const QString wav = Path(QStringLiteral("in.wav"));
    ASSERT_TRUE(MakeWav(wav, 0.4));
    const QByteArray pcm = DecodedPcmHash(wav);
    TStepControl control;
    ASSERT_TRUE(EncodeFlac(wav, Path(QStringLiteral("x.flac")), QStringLiteral("-8"), control));
    ASSERT_TRUE(EncodeApe(wav, Path(QStringLiteral("x.ape")), QStringLiteral("-c4000"), control));
    ASSERT_TRUE(EncodeAlac(wav, Path(QStringLiteral("x.m4a")), QString(), control));
    ASSERT_TRUE(DecodeApe(Path(QStringLiteral("x.ape")), Path(QStringLiteral("ape.wav")), control));
    ASSERT_TRUE(DecodeAlac(Path(QStringLiteral("x.m4a")), Path(QStringLiteral("alac.wav")), control));
    for (const char* file : {"x.flac", "x.ape", "x.m4a", "ape.wav", "alac.wav"})
        EXPECT_EQ(DecodedPcmHash(Path(QString::fromLatin1(file))), pcm) << file;
}

TEST_F(AudioSteps, AlacDecoderRefusesAacSoTheAacDecoderCanFollow)
{
    const QString m4a = Path(QStringLiteral("aac.m4a"));
    ASSERT_TRUE(MakeM4a(m4a, 0.4, QStringLiteral("aac")));
    const QString wav = Path(QStringLiteral("aac.wav"));
    TStepControl control;
    int last = 0;
    control.Progress = [&](int v) {
        last = v;
        return false;
    };
    EXPECT_FALSE(DecodeAlac(m4a, wav, control));
    EXPECT_FALSE(control.Error.isEmpty());
    EXPECT_EQ(last, 100);   // a failed run still fills its share of the bar
    EXPECT_FALSE(QFileInfo::exists(wav));
    EXPECT_TRUE(DecodeAac(m4a, wav, control)) << control.Error.toStdString();
}

TEST_F(AudioSteps, ReadOnlyFlacDecodesToAWritableWav)
{
    const QString flac = Path(QStringLiteral("ro.flac"));
    ASSERT_TRUE(MakeFlac(flac, 0.3));
    QFile::setPermissions(flac, QFile::ReadOwner | QFile::ReadGroup);
    const QString wav = Path(QStringLiteral("ro.wav"));
    TStepControl control;
    ASSERT_TRUE(DecodeFlac(flac, wav, QString(), control)) << control.Error.toStdString();
    EXPECT_TRUE(QFileInfo(wav).permissions() & QFile::WriteOwner);
    const QString again = Path(QStringLiteral("again.flac"));
    ASSERT_TRUE(EncodeFlac(flac, again, QStringLiteral("-5"), control)) << control.Error.toStdString();
    EXPECT_TRUE(QFileInfo(again).permissions() & QFile::WriteOwner);
}

TEST_F(AudioSteps, FailingEncoderLeavesNoOutputAndSaysWhy)
{
    QTemporaryDir stubs;
    // Writes half a file where it was told to, then fails.
    WriteStub(stubs.path(), QStringLiteral("lame"),
              "for last; do :; done\nhead -c 3000 /dev/zero > \"$last\"\necho 'lame: cannot encode' >&2\nexit 1");
    const TPathOverride path(stubs.path() + QLatin1Char(':') + QString::fromLocal8Bit(qgetenv("PATH")));
    const QString wav = Path(QStringLiteral("in.wav"));
    ASSERT_TRUE(MakeWav(wav, 0.3));
    const QString out = Path(QStringLiteral("out.mp3"));
    TStepControl control;
    EXPECT_FALSE(EncodeMp3(wav, out, QStringLiteral("-V2"), control));
    EXPECT_FALSE(control.Stopped);
    EXPECT_TRUE(control.Error.contains(QStringLiteral("lame завершилась с кодом 1"))) << control.Error.toStdString();
    EXPECT_TRUE(control.Error.contains(QStringLiteral("cannot encode"))) << control.Error.toStdString();
    EXPECT_EQ(Leftovers(Dir.path()), QStringList{QStringLiteral("in.wav")});
}

TEST_F(AudioSteps, EncoderThatExitsZeroWithoutOutputFails)
{
    QTemporaryDir stubs;
    WriteStub(stubs.path(), QStringLiteral("oggenc"), "exit 0");
    const TPathOverride path(stubs.path());
    TStepControl control;
    EXPECT_FALSE(EncodeOgg(Path(QStringLiteral("none.wav")), Path(QStringLiteral("o.ogg")), QString(), control));
    EXPECT_TRUE(control.Error.contains(QStringLiteral("oggenc"))) << control.Error.toStdString();
    EXPECT_TRUE(Leftovers(Dir.path()).isEmpty());
}

TEST_F(AudioSteps, JavaPortFailureDespiteExitStatusZeroIsAFailure)
{
    const QString fake = Path(QStringLiteral("fake.ape"));
    ASSERT_TRUE(WriteFileBytes(fake, QByteArray(4000, 'x')));
    TStepControl control;
    EXPECT_FALSE(DecodeApe(fake, Path(QStringLiteral("fake.wav")), control));
    EXPECT_FALSE(control.Error.isEmpty());
    EXPECT_EQ(Leftovers(Dir.path()), QStringList{QStringLiteral("fake.ape")});
}

TEST_F(AudioSteps, MissingToolsNameTheirDebianPackage)
{
    QTemporaryDir empty;
    const TPathOverride path(empty.path());
    const QString wav = Path(QStringLiteral("in.wav"));
    ASSERT_TRUE(WriteFileBytes(wav, "RIFF"));
    const struct {
        std::function<bool(TStepControl&)> Step;
        const char* Package;
    } cases[] = {
        {[&](TStepControl& c) { return EncodeFlac(wav, Path(QStringLiteral("o.flac")), QString(), c); }, "«flac»"},
        {[&](TStepControl& c) { return EncodeOgg(wav, Path(QStringLiteral("o.ogg")), QString(), c); },
         "«vorbis-tools»"},
        {[&](TStepControl& c) { return DecodeAac(wav, Path(QStringLiteral("o.wav")), c); }, "«faad»"},
        {[&](TStepControl& c) { return EncodeWma(wav, Path(QStringLiteral("o.wma")), QStringLiteral("-c std"), c); },
         "«ffmpeg»"},
        {[&](TStepControl& c) { return EncodeApe(wav, Path(QStringLiteral("o.ape")), QStringLiteral("-c2000"), c); },
         "«default-jre-headless»"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Package);
        TStepControl control;
        EXPECT_FALSE(c.Step(control));
        EXPECT_TRUE(control.Error.contains(QString::fromUtf8(c.Package))) << control.Error.toStdString();
    }
    EXPECT_EQ(Leftovers(Dir.path()), QStringList{QStringLiteral("in.wav")});
}

TEST_F(AudioSteps, StopEndsTheRunningToolAndRemovesItsPartialOutput)
{
    QTemporaryDir stubs;
    WriteStub(stubs.path(), QStringLiteral("lame"),
              "for last; do :; done\nhead -c 3000 /dev/zero > \"$last\"\nexec sleep 30");
    const TPathOverride path(stubs.path() + QLatin1Char(':') + QString::fromLocal8Bit(qgetenv("PATH")));
    std::atomic<bool> stop{false};
    TStepControl control;
    control.Stop = &stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    EXPECT_FALSE(EncodeMp3(Path(QStringLiteral("in.wav")), Path(QStringLiteral("out.mp3")), QString(), control));
    stopper.join();
    EXPECT_TRUE(control.Stopped);
    EXPECT_TRUE(Leftovers(Dir.path()).isEmpty()) << Leftovers(Dir.path()).join(QLatin1Char(' ')).toStdString();
}

TEST_F(AudioSteps, OutputIsNeverReplaced)
{
    const QString wav = Path(QStringLiteral("in.wav"));
    ASSERT_TRUE(MakeWav(wav, 0.3));
    const QString out = Path(QStringLiteral("taken.mp3"));
    ASSERT_TRUE(WriteFileBytes(out, "mine"));
    TStepControl control;
    EXPECT_FALSE(EncodeMp3(wav, out, QStringLiteral("-V5"), control));
    EXPECT_EQ(ReadFileBytes(out), QByteArray("mine"));
    EXPECT_EQ(Leftovers(Dir.path()).size(), 2);
}

// The decoder ran on through errors: a truncated FLAC gave a short WAV, a corrupt one a damaged WAV, both
// reported as good.
TEST_F(AudioSteps, DamagedFlacFailsWithTheDecodersReason)
{
    const QString flac = Path(QStringLiteral("whole.flac"));
    ASSERT_TRUE(MakeFlac(flac, 4.0));
    const QByteArray bytes = ReadFileBytes(flac);
    QByteArray corrupt = bytes;
    for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 2000; ++i)
        corrupt[i] = char(corrupt[i] ^ 0x55);
    const struct {
        const char* Name;
        QByteArray Bytes;
    } cases[] = {{"truncated.flac", bytes.left(bytes.size() / 3)}, {"corrupt.flac", corrupt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = Path(QString::fromLatin1(c.Name));
        ASSERT_TRUE(WriteFileBytes(source, c.Bytes));
        const QString wav = source + QStringLiteral(".wav");
        TStepControl control;
        EXPECT_FALSE(DecodeFlac(source, wav, QString(), control));
        EXPECT_TRUE(control.Error.startsWith(QStringLiteral("flac завершилась с кодом 1: ")))
            << control.Error.toStdString();
        // flac names either the error code or, for some failures, only the decoder's state.
        EXPECT_TRUE(control.Error.contains(QStringLiteral("FLAC__STREAM_DECODER_"))) << control.Error.toStdString();
        EXPECT_FALSE(QFileInfo::exists(wav));
    }
}

TEST_F(AudioSteps, OptionsArePassedAsArgumentsNeverThroughAShell)
{
    const QString wav = Path(QStringLiteral("in.wav"));
    ASSERT_TRUE(MakeWav(wav, 0.3));
    const QString marker = Path(QStringLiteral("marker"));
    TStepControl control;
    // A shell would run the touch; lame gets a quoted title instead.
    EncodeMp3(wav, Path(QStringLiteral("o.mp3")), QStringLiteral("-V5 --tt \"a b; touch %1\"").arg(marker), control);
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_EQ(SplitOptions(QStringLiteral("-V5 --tt \"a b; c\"")),
              (QStringList{QStringLiteral("-V5"), QStringLiteral("--tt"), QStringLiteral("a b; c")}));
}

// Cutting a track out of a decoded image: the samples of the cue frames, whatever chunks the decoder put
// before the data (ffmpeg writes a LIST chunk) and however many bytes a sample frame takes; a range past the
// end fails and leaves nothing.
TEST_F(AudioSteps, CutWavCopiesExactlyTheSamplesOfTheRange)
{
    const struct {
        const char* Name;
        int Rate;
        QStringList Format;   // ffmpeg's sample format and channels
        int BlockAlign;
    } cases[] = {
        {"16-bit stereo at 44.1 kHz", 44100, {"-c:a", "pcm_s16le", "-ac", "2"}, 4},
        {"24-bit stereo at 48 kHz", 48000, {"-c:a", "pcm_s24le", "-ac", "2"}, 6},
        {"8-bit mono at 32 kHz", 32000, {"-c:a", "pcm_u8", "-ac", "1"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString image = Path(QStringLiteral("image.wav"));
        QFile::remove(image);
        ASSERT_TRUE(testing_support::Run(RequireTool(QStringLiteral("ffmpeg")),
                                         QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                                     QStringLiteral("-f"), QStringLiteral("lavfi"),
                                                     QStringLiteral("-i"),
                                                     QStringLiteral("sine=sample_rate=%1:duration=2").arg(c.Rate)} +
                                             c.Format + QStringList{image})
                        .Ok());
        const QByteArray bytes = ReadFileBytes(image);
        const qsizetype data = bytes.indexOf("data") + 8;
        ASSERT_GT(data, 44);   // a LIST chunk comes first
        const QString out = Path(QStringLiteral("cut.wav"));
        QFile::remove(out);
        TStepControl control;
        ASSERT_TRUE(CutWav(image, out, {30, 107}, control)) << control.Error.toStdString();
        const QByteArray cut = ReadFileBytes(out);
        const qint64 first = CueFrameSample(30, c.Rate) * c.BlockAlign;
        const qint64 last = CueFrameSample(107, c.Rate) * c.BlockAlign;
        EXPECT_TRUE(Samples(cut) == bytes.mid(data + first, last - first)) << cut.size();
        EXPECT_NEAR(ProbeDuration(out), double(107 - 30) / 75, 2e-5);

        // To the end of the image, and a range past it.
        QFile::remove(out);
        ASSERT_TRUE(CutWav(image, out, {145, -1}, control)) << control.Error.toStdString();
        EXPECT_TRUE(Samples(ReadFileBytes(out)) == bytes.mid(data + CueFrameSample(145, c.Rate) * c.BlockAlign));
        QFile::remove(out);
        EXPECT_FALSE(CutWav(image, out, {100, 151}, control));
        EXPECT_FALSE(control.Error.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST(ToolOptions, WmaTableToFfmpeg)
{
    const struct {
        const char* Options;
        bool Ok;
        const char* Expect;   // the bit rate, or a word of the reason
    } cases[] = {
        {"-c std -m cbr -b128", true, "128k"},
        {"-c std -m cbr -b 64", true, "64k"},
        {"-c std -m cbr -b192000", true, "192k"},
        {"-c std -m vbr -q50", true, "96k"},
        {"-c std -m vbr -q90", true, "192k"},
        {"-c std -m vbr -q98", true, "256k"},
        {"-c pro -m cbr -b128", false, "WMA Pro"},
        {"-c lsl", false, "WMA Lossless"},
        {"-c std -x", false, "-x"},
        {"-c std -m cbr -bfast", false, "fast"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Options);
        QStringList arguments;
        QString error;
        ASSERT_EQ(WmaFfmpegArguments(QString::fromLatin1(c.Options), arguments, error), c.Ok) << error.toStdString();
        if (c.Ok)
            EXPECT_EQ(arguments, (QStringList{QStringLiteral("-c:a"), QStringLiteral("wmav2"), QStringLiteral("-b:a"),
                                              QString::fromLatin1(c.Expect)}));
        else
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.Expect))) << error.toStdString();
    }
}

TEST(ToolOptions, AacAndAlacTablesToFfmpeg)
{
    const struct {
        const char* Options;
        int Codec;
        bool Ok;
        const char* Rate;
    } aac[] = {
        {"-V91", 0, true, "195k"},
        {"-V 0", 0, true, "40k"},
        {"-V127", 0, true, "320k"},
        {"-c128", 0, true, "128k"},
        {"--cbr 256", 0, true, "256k"},
        {"-a 160", 0, true, "160k"},
        {"-q 0.5", 1, true, "170k"},
        {"-q 1", 1, true, "400k"},
        {"-br 96000", 1, true, "96k"},
        {"--he -V91", 0, false, ""},
        {"-he -q 0.3", 1, false, ""},
        {"-V200", 0, false, ""},
        {"--bogus", 0, false, ""},
        // The long names take their value from the next word.
        {"--tvbr 91", 0, true, "195k"},
        {"--abr 192", 0, true, "192k"},
        {"--quality 2 -c 128", 0, true, "128k"},
        {"--rate 48000 -c 128", 0, true, "128k"},
    };
    for (const auto& c : aac) {
        SCOPED_TRACE(c.Options);
        QStringList arguments;
        QString error;
        ASSERT_EQ(AacFfmpegArguments(QString::fromLatin1(c.Options), c.Codec, arguments, error), c.Ok);
        if (c.Ok)
            EXPECT_EQ(arguments.mid(0, 4), (QStringList{QStringLiteral("-c:a"), QStringLiteral("aac"),
                                                        QStringLiteral("-b:a"), QString::fromLatin1(c.Rate)}));
        else
            EXPECT_FALSE(error.isEmpty());
    }
    QStringList arguments;
    QString error;
    ASSERT_TRUE(AlacFfmpegArguments(QStringLiteral("-b 24 --fast"), arguments, error));
    EXPECT_EQ(arguments,
              (QStringList{QStringLiteral("-c:a"), QStringLiteral("alac"), QStringLiteral("-sample_fmt"),
                           QStringLiteral("s32p"), QStringLiteral("-compression_level"), QStringLiteral("0")}));
    EXPECT_FALSE(AlacFfmpegArguments(QStringLiteral("-b 12"), arguments, error));
    ASSERT_TRUE(AlacFfmpegArguments(QStringLiteral("--bits-per-sample 16 --rate 48000"), arguments, error));
    EXPECT_EQ(arguments.mid(2), (QStringList{QStringLiteral("-sample_fmt"), QStringLiteral("s16p"),
                                             QStringLiteral("-ar"), QStringLiteral("48000")}));
    QString command;
    ASSERT_TRUE(ApeCompressCommand(QStringLiteral("-c4000"), command, error));
    EXPECT_EQ(command, QStringLiteral("c4000"));
    EXPECT_FALSE(ApeCompressCommand(QStringLiteral("-c9000"), command, error));
    EXPECT_EQ(GuessAacCodec(QStringLiteral("-q 0.5")), 1);
    EXPECT_EQ(GuessAacCodec(QStringLiteral("-V91 -q 2")), 0);
}

TEST(ToolOptions, PageOptionTexts)
{
    EXPECT_EQ(Mp3OptionsText(true, 192, 5, 0), QStringLiteral("-b 192 -m j"));
    EXPECT_EQ(Mp3OptionsText(false, 192, 2, 2), QStringLiteral("-V 2 -m m"));
    EXPECT_EQ(FlacOptionsText(5), QStringLiteral("-5"));
    EXPECT_EQ(ApeOptionsText(1), QStringLiteral("-c2000"));
    EXPECT_EQ(OggOptionsText(3), QStringLiteral("-q3"));
    EXPECT_EQ(WmaOptionsText(0, true, 128), QStringLiteral("-c std -m cbr -b128"));
    EXPECT_EQ(WmaOptionsText(1, false, 50), QStringLiteral("-c pro -m vbr -q50"));
    EXPECT_EQ(WmaOptionsText(2, true, 128), QStringLiteral("-c lsl"));
    const int vbr[][2] = {{0, 0}, {1, 9}, {7, 63}, {8, 73}, {9, 82}, {10, 91}, {14, 127}};
    for (const auto& v : vbr)
        EXPECT_EQ(AacVbrValue(v[0]), v[1]) << v[0];
    EXPECT_EQ(AacOptionsText(0, false, 128, 10, 5), QStringLiteral("-V91"));
    EXPECT_EQ(AacOptionsText(0, true, 128, 10, 5), QStringLiteral("-c128"));
    EXPECT_EQ(AacOptionsText(1, false, 128, 10, 5), QStringLiteral("-q 0.5"));
    EXPECT_EQ(AacOptionsText(1, false, 128, 10, 0), QStringLiteral("-q 0"));
    EXPECT_EQ(AacOptionsText(1, false, 128, 10, 10), QStringLiteral("-q 1"));
}

TEST(ToolProcess, PercentagesRiseAndEndAtOneHundred)
{
    QTemporaryDir stubs;
    WriteStub(stubs.path(), QStringLiteral("tool"),
              "printf ' 45%%'; sleep 0.1; printf ' 12.5%%'; sleep 0.1; printf '100%%'; exit 3");
    QVector<int> reports;
    const TToolRunResult run = RunTool(stubs.filePath(QStringLiteral("tool")), {}, [&](int v) {
        reports << v;
        return false;
    });
    EXPECT_EQ(reports, (QVector<int>{45, 100}));
    EXPECT_TRUE(run.Started);
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_FALSE(run.Succeeded());
}
