// The audio checker and its analyser on files made by sox, lame and flac: verdicts, bit-rate hints, pictures,
// the private WAVs, missing tools and the two reports.
#include "audio/AudioChecker.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"

#include "CheckerFixtures.h"
#include "SpectrumAnalysis.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace checker_fixtures;
using namespace testing_support;

namespace {

TSong SongOf(const QString& path)
{
    TSongs songs;
    AddFileToSongs(path, songs);
    return songs[0];
}

class TCountingProgress final : public TProgressSink {
public:
    void SetMaximum(int maximum) override { Maximum = maximum; }
    void SetPosition(int position) override { Highest = std::max(Highest, position); }
    void SetItem(const QString& name) override { Items << name; }
    bool Stopped() const override { return false; }
    int Maximum = 0, Highest = 0;
    QStringList Items;
};

QStringList CheckWavsLeft() { return QDir(WorkTempFolder()).entryList({QStringLiteral("check-*.wav")}, QDir::Files); }

class AudioChecker : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitSongFormats();
        Dir = new QTemporaryDir;
        Files = new TCheckerFixtures;
        ASSERT_TRUE(Files->Make(Dir->path()));
    }
    static void TearDownTestSuite()
    {
        delete Files;
        delete Dir;
    }
    static QTemporaryDir* Dir;
    static TCheckerFixtures* Files;
};

QTemporaryDir* AudioChecker::Dir = nullptr;
TCheckerFixtures* AudioChecker::Files = nullptr;

}   // namespace

TEST(ExpectedCutoff, BitRateBoundaries)
{
    const struct {
        int Kbps;
        const char* Khz;
    } cases[] = {{0, "2"},       {8, "2"},       {9, "3.5"},  {16, "3.5"},  {24, "4"},   {32, "5.5"}, {40, "7"},
                 {56, "9-10"},   {64, "11"},     {80, "13"},  {96, "14.5"}, {112, "15"}, {128, "16"}, {160, "16"},
                 {161, "17-18"}, {192, "17-18"}, {256, "19"}, {320, "20"},  {321, "21"}, {1411, "21"}};
    for (const auto& c : cases)
        EXPECT_EQ(ExpectedCutoff(c.Kbps), QString::fromLatin1(c.Khz)) << c.Kbps;
}

TEST(ReadAnalyserOutput, LastLineFiguresAndEmptyOutput)
{
    TCheckResult r;
    ReadAnalyserOutput(QStringLiteral("Файл: x.wav\r\nСрез: медиана 16990 Гц, разброс 0 Гц\r\n"
                                      "Похоже на MP3 (срез около 17 кГц, как у MP3 128 кбит/с), вероятность 98%\r\n"),
                       r);
    EXPECT_EQ(r.Verdict, QStringLiteral("Похоже на MP3 (срез около 17 кГц, как у MP3 128 кбит/с), вероятность 98%"));
    EXPECT_EQ(r.Codec, QStringLiteral("MP3"));
    EXPECT_FALSE(r.Lossless);
    EXPECT_EQ(r.CutoffHz, 16990);
    EXPECT_EQ(r.Probability, 98);
    ReadAnalyserOutput(QStringLiteral("Похоже на CD (без потерь), вероятность 96%"), r);
    EXPECT_TRUE(r.Lossless);
    EXPECT_TRUE(r.Codec.isEmpty());
    EXPECT_EQ(r.Probability, 96);
    EXPECT_EQ(r.CutoffHz, 0);
    ReadAnalyserOutput(QStringLiteral("  \n "), r);
    EXPECT_TRUE(r.Verdict.isEmpty());
    EXPECT_EQ(r.Probability, -1);
}

TEST(AnalyserJudge, VerdictRules)
{
    // Segments given as (cut-off, depth, highest content): depth 0 means no edge was found; content -1 means
    // "the spectrum reaches the top".
    struct TEdge {
        double Hz, Depth, Content = -1;
    };
    using TEdges = std::vector<TEdge>;
    const auto repeat = [](TEdges edges, int times) {
        TEdges out;
        for (int i = 0; i < times; ++i)
            out.insert(out.end(), edges.begin(), edges.end());
        return out;
    };
    TEdges minority = repeat({{22050, 0}}, 4);
    for (const TEdges& part : {repeat({{16000, 60}}, 4), repeat({{22050, 0}}, 4)})
        minority.insert(minority.end(), part.begin(), part.end());
    const struct {
        const char* Name;
        int Rate, Channels;
        TEdges Edges;
        int Silent;
        TSourceKind Kind;
        const char* Starts;
    } cases[] = {
        {"full band", 44100, 2, repeat({{22050, 0}}, 3), 0, TSourceKind::Lossless,
         "Похоже на CD (без потерь), вероятность 85%"},
        {"steady 15 kHz edge names MP3",
         44100,
         2,
         {{15100, 70}, {15050, 70}, {15080, 70}},
         1,
         TSourceKind::Lossy,
         "Похоже на MP3 (срез около 15,1 кГц, как у MP3 96 кбит/с), вероятность 99%"},
        {"an edge two encoders share names neither", 44100, 2, repeat({{17500, 70}}, 3), 0, TSourceKind::Lossy,
         "Похоже на сжатие с потерями (срез около 17,5 кГц, как у AAC 128 кбит/с, Vorbis q3), вероятность 99%"},
        {"mono moves the cut-offs", 44100, 1, repeat({{19640, 70}}, 3), 0, TSourceKind::Lossy,
         "Похоже на сжатие с потерями (срез около 19,6 кГц, как у AAC 96 кбит/с, Vorbis q4)"},
        {"mostly full band",
         44100,
         2,
         {{22050, 0}, {22050, 0}, {17000, 40}},
         0,
         TSourceKind::Lossless,
         "Похоже на CD (без потерь), вероятность 73%"},
        {"edges all over",
         44100,
         2,
         {{12000, 40}, {15000, 40}, {18000, 40}, {19500, 40}},
         0,
         TSourceKind::Unknown,
         "Нельзя определить (нет устойчивого среза"},
        {"telephone band",
         44100,
         2,
         {{3400, 70}, {3400, 70}},
         0,
         TSourceKind::Unknown,
         "Нельзя определить (узкополосный сигнал, срез около 3,4 кГц)"},
        {"silence", 44100, 2, {}, 5, TSourceKind::Unknown, "Нельзя определить (тишина"},
        {"full band at 32 kHz",
         32000,
         2,
         {{16000, 0}, {16000, 0}},
         0,
         TSourceKind::Unknown,
         "Нельзя определить (частота дискретизации 32000 Гц)"},
        {"edge at 48 kHz",
         48000,
         2,
         {{19800, 60}, {19800, 60}},
         0,
         TSourceKind::Lossy,
         "Похоже на AAC (срез около 19,8 кГц, как у AAC 192 кбит/с)"},
        // Regressions: no edge seen was taken for proof of a lossless source.
        {"pure tone is no evidence", 44100, 2, repeat({{22050, 0, 900}}, 4), 0, TSourceKind::Unknown,
         "Нельзя определить (выше 0,9 кГц нет сигнала, только шум"},
        {"steep 20 kHz master low-pass is no proof of a lossy source", 44100, 2, repeat({{20350, 60}}, 4), 0,
         TSourceKind::Unknown, "Нельзя определить (срез около 20,4 кГц: так режут и кодеры"},
        {"20.5 kHz edge at 48 kHz is no CD", 48000, 2, repeat({{20530, 70}}, 4), 0, TSourceKind::Unknown,
         "Нельзя определить (срез около 20,5 кГц"},
        {"lossy minority of segments is reported with its times", 44100, 2, minority, 0, TSourceKind::Lossy,
         "Похоже на AAC в части записи: 0:06–0:12 (срез около 16 кГц, как у AAC 96 кбит/с), вероятность 74%"},
        {"one odd segment is no lossy part",
         44100,
         2,
         {{22050, 0}, {16000, 60}, {22050, 0}, {22050, 0}},
         0,
         TSourceKind::Lossless,
         "Похоже на CD (без потерь)"},
    };
    for (const auto& c : cases) {
        std::vector<TSegmentEdge> edges;
        for (const TEdge& e : c.Edges) {
            TSegmentEdge edge{e.Hz, e.Depth, e.Depth > 0 ? -60.0 : 0.0};
            edge.ContentHz = e.Content;
            edges.push_back(edge);
        }
        TAnalysis a;
        Judge(edges, c.Silent, c.Rate, c.Channels, a);
        EXPECT_EQ(a.Kind, c.Kind) << c.Name;
        EXPECT_EQ(a.Verdict.rfind(c.Starts, 0), 0u) << c.Name << ": " << a.Verdict;
        EXPECT_EQ(a.Segments, int(c.Edges.size()) + c.Silent) << c.Name;
        if (a.Kind != TSourceKind::Lossy) {
            EXPECT_LE(a.Probability, 90) << c.Name << ": without an edge nothing is that sure";
        }
    }
}

TEST_F(AudioChecker, VerdictsOfTheFixtures)
{
    const struct {
        QString Path;
        const char* Starts;
        bool Lossless;
        int MinHz, MaxHz;   // the cut-off the analyser reports; 0, 0 when it may be anything
    } cases[] = {
        {Files->Genuine, "Похоже на CD (без потерь), вероятность", true, 21000, 22050},
        {Files->Transcode, "Похоже на MP3 (срез около", false, 16000, 17600},
        {Files->Silence, "Нельзя определить", false, 0, 0},
        {Files->Voice, "Нельзя определить", false, 0, 0},
        // Regression: a pure tone, genuine or not, was "CD 99%".
        {Files->Tone, "Нельзя определить (выше", false, 0, 0},
        // Regressions: transcodes that keep the whole band were "CD 99%".
        {Files->Aac256, "Похоже на AAC (", false, 0, 0},
        {Files->VorbisQ6, "Похоже на Vorbis (", false, 0, 0},
        // Regression: Opus at 44.1 kHz flipped between "MPEG 99%" and "CD 88%" on one band.
        {Files->Opus, "Похоже на Opus (", false, 0, 0},
        // Regression: stereo Opus at 64 kbit/s was undecided; its zeros are left only in the low bands.
        {Files->Opus64, "Похоже на Opus (", false, 0, 0},
        // Regressions: LAME -V0 was "CD 85%" and 320 kbit/s undecided, as a master low-passed at 20 kHz still is.
        {Files->Mp3V0, "Похоже на MP3 (", false, 0, 0},
        {Files->Mp3Cbr320, "Похоже на MP3 (срез около 20,3 кГц, как у MP3 320 кбит/с;", false, 0, 0},
        {Files->LowPassed, "Нельзя определить (срез около 20,3 кГц", false, 0, 0},
        // Regression: Opus at 192 kbit/s on a chord over noise was undecided.
        {Files->OpusChords, "Похоже на Opus (", false, 0, 0},
        // Regression: Opus at 64 kbit/s on a chord over quieter noise was undecided (its grid shows only over
        // more frames than the short excerpts have).
        {Files->Opus64Chords, "Похоже на Opus (", false, 0, 0},
    };
    TAudioChecker checker;
    checker.DrawSpectrograms = false;
    std::vector<TSong> songs;
    for (const auto& c : cases)
        songs.push_back(SongOf(c.Path));
    TCountingProgress progress;
    EXPECT_TRUE(checker.Check(songs, progress)) << checker.ErrorText().toStdString();
    ASSERT_EQ(checker.Results().size(), std::size(cases));
    EXPECT_EQ(progress.Maximum, int(std::size(cases)) * 101);
    EXPECT_EQ(progress.Highest, int(std::size(cases)) * 101);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCheckResult& r = checker.Results()[i];
        SCOPED_TRACE(FileNameOnly(cases[i].Path).toStdString() + ": " + r.Verdict.toStdString());
        EXPECT_TRUE(r.Analysed);
        EXPECT_TRUE(r.Verdict.startsWith(QString::fromUtf8(cases[i].Starts)));
        EXPECT_EQ(r.Lossless, cases[i].Lossless);
        if (cases[i].MaxHz > 0) {
            EXPECT_GE(r.CutoffHz, cases[i].MinHz);
            EXPECT_LE(r.CutoffHz, cases[i].MaxHz);
            // The cut-off alone cannot rule out an encoder that keeps the whole band.
            if (cases[i].Lossless) {
                EXPECT_LE(r.Probability, 90);
            } else {
                EXPECT_GE(r.Probability, 90);
            }
        }
        EXPECT_EQ(r.Text(), cases[i].Path + QLatin1Char('\n') + r.Verdict);
    }
    EXPECT_TRUE(checker.Results()[1].Verdict.contains(QStringLiteral("как у MP3 128 кбит/с")));
    EXPECT_TRUE(CheckWavsLeft().isEmpty()) << CheckWavsLeft().join(QLatin1Char(' ')).toStdString();
}

TEST_F(AudioChecker, SongsCheckedSideBySideComeBackInListOrder)
{
    TAudioChecker checker;
    checker.DrawSpectrograms = false;
    checker.Jobs = 3;
    const QStringList order{Files->Transcode, Files->Silence, Files->Genuine, Files->Voice, Files->Transcode};
    std::vector<TSong> songs;
    for (const QString& path : order)
        songs.push_back(SongOf(path));
    QStringList reported;
    checker.SongChecked = [&reported](const TCheckResult& r) { reported << r.Source; };
    TCountingProgress progress;
    ASSERT_TRUE(checker.Check(songs, progress)) << checker.ErrorText().toStdString();
    EXPECT_EQ(reported, order);
    ASSERT_EQ(checker.Outcomes().size(), order.size());
    for (size_t i = 0; i < checker.Outcomes().size(); ++i) {
        EXPECT_EQ(checker.Outcomes()[i].Result, int(i));
        EXPECT_EQ(checker.Results()[i].Source, order[int(i)]);
    }
    EXPECT_EQ(checker.Results()[0].Codec, QStringLiteral("MP3"));
    EXPECT_EQ(checker.Results()[0].Verdict, checker.Results()[4].Verdict);
    EXPECT_EQ(progress.Highest, int(order.size()) * 101);
    EXPECT_TRUE(CheckWavsLeft().isEmpty());
}

TEST_F(AudioChecker, LossyFormatGetsTheBitRateHint)
{
    TAudioChecker checker;
    checker.DrawSpectrograms = false;
    TCountingProgress progress;
    ASSERT_TRUE(checker.Check({SongOf(Files->Mp3)}, progress)) << checker.ErrorText().toStdString();
    ASSERT_EQ(checker.Results().size(), 1u);
    const TCheckResult& r = checker.Results()[0];
    EXPECT_EQ(r.Verdict, QStringLiteral("Для битрейта 128 Kbps высота спектра должна быть примерно 16 кГц"));
    EXPECT_FALSE(r.Analysed);
    EXPECT_FALSE(r.Lossless);
    EXPECT_TRUE(CheckWavsLeft().isEmpty());
}

TEST_F(AudioChecker, SameFileTwiceKeepsTwoPicturesUntilCleared)
{
    QTemporaryDir pictures;
    TAudioChecker checker(pictures.path() + QStringLiteral("/spectra"));
    TCountingProgress progress;
    QStringList reported;
    checker.SongChecked = [&reported](const TCheckResult& r) { reported << r.Spectrogram; };
    ASSERT_TRUE(checker.Check({SongOf(Files->Transcode)}, progress)) << checker.ErrorText().toStdString();
    ASSERT_TRUE(checker.Check({SongOf(Files->Transcode)}, progress)) << checker.ErrorText().toStdString();
    ASSERT_EQ(checker.Results().size(), 2u);
    const QString first = checker.Results()[0].Spectrogram;
    const QString second = checker.Results()[1].Spectrogram;
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("transcode128 - spectrogram.png"));
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("transcode128 - spectrogram (1).png"));
    EXPECT_EQ(reported, (QStringList{first, second}));
    for (const QString& picture : {first, second})
        EXPECT_TRUE(ReadFileBytes(picture).startsWith("\x89PNG")) << picture.toStdString();
    checker.Clear();
    EXPECT_TRUE(checker.Results().empty());
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(second));
}

TEST_F(AudioChecker, DefaultPicturesAreInThePrivateFolderAndGoWithTheChecker)
{
    QString picture;
    {
        TAudioChecker checker;
        TCountingProgress progress;
        ASSERT_TRUE(checker.Check({SongOf(Files->Genuine)}, progress)) << checker.ErrorText().toStdString();
        picture = checker.Results()[0].Spectrogram;
        EXPECT_TRUE(picture.startsWith(WorkTempFolder() + QLatin1Char('/'))) << picture.toStdString();
        EXPECT_TRUE(QFileInfo(picture).isFile());
    }
    EXPECT_FALSE(QFileInfo::exists(picture));
}

TEST_F(AudioChecker, MissingSoxIsSaidOncePerCheck)
{
    // Only the decoder stays reachable: the analyser lies beside the test program, sox nowhere.
    QTemporaryDir bin;
    ASSERT_TRUE(QFile::link(RequireTool(QStringLiteral("flac")), bin.filePath(QStringLiteral("flac"))));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));
    TAudioChecker checker;
    TCountingProgress progress;
    const bool ok = checker.Check({SongOf(Files->Genuine), SongOf(Files->Transcode)}, progress);
    qputenv("PATH", path);
    EXPECT_FALSE(ok);
    ASSERT_EQ(checker.Results().size(), 2u);
    EXPECT_EQ(checker.ErrorText().count(QStringLiteral("sox")), 2)
        << checker.ErrorText().toStdString();   // name and package
    EXPECT_EQ(checker.ErrorText().count(QLatin1Char('\n')), 0);
    for (const TCheckResult& r : checker.Results()) {
        EXPECT_TRUE(r.Spectrogram.isEmpty());
        EXPECT_TRUE(r.Verdict.startsWith(QStringLiteral("Похоже на"))) << r.Verdict.toStdString();
    }
}

TEST_F(AudioChecker, FailedDecodeIsReportedAndLeavesNoWav)
{
    // FLAC is read in process by the analyser; other formats go through their decoder into a private WAV.
    const struct {
        const char* Name;
        const char* Head;
        const char* Error;
    } cases[] = {{"broken.flac", "fLaC", "broken.flac - lyrevane-analyze: не удалось прочитать файл"},
                 {"broken.ogg", "OggS", "broken.ogg - не удалось создать временный файл ("}};
    for (const auto& c : cases) {
        const QString broken = Dir->filePath(QString::fromLatin1(c.Name));
        ASSERT_TRUE(WriteFileBytes(broken, QByteArray(c.Head) + QByteArray(300, '\x55')));
        TAudioChecker checker;
        TCountingProgress progress;
        TSong song;
        song.FileName = broken;
        EXPECT_FALSE(checker.Check({song, SongOf(Files->Genuine)}, progress));
        EXPECT_TRUE(checker.ErrorText().startsWith(QString::fromUtf8(c.Error))) << checker.ErrorText().toStdString();
        ASSERT_EQ(checker.Results().size(), 1u);
        EXPECT_EQ(checker.Results()[0].Source, Files->Genuine);
        EXPECT_TRUE(CheckWavsLeft().isEmpty());
    }
}

TEST_F(AudioChecker, DamagedFlacIsAnErrorNotAShorterRecording)
{
    const QString damaged = Dir->filePath(QStringLiteral("damaged.flac"));
    QByteArray bytes = ReadFileBytes(Files->Genuine);
    ASSERT_GT(bytes.size(), 20000);
    bytes.replace(bytes.size() / 2, 4000, QByteArray(4000, '\0'));
    ASSERT_TRUE(WriteFileBytes(damaged, bytes));
    TAudioChecker checker;
    checker.DrawSpectrograms = false;
    TCountingProgress progress;
    EXPECT_FALSE(checker.Check({SongOf(damaged)}, progress));
    EXPECT_TRUE(checker.Results().empty());
    EXPECT_TRUE(checker.ErrorText().startsWith(QStringLiteral("damaged.flac - lyrevane-analyze: файл повреждён")))
        << checker.ErrorText().toStdString();
}

TEST_F(AudioChecker, AnalyserFailureIsAnErrorOfTheFileNotAVerdict)
{
    // An MP3 named ".wav" reaches the analyser as it is, and the analyser refuses it.
    const QString fake = Dir->filePath(QStringLiteral("mp3 inside.wav"));
    ASSERT_TRUE(QFile::copy(Files->Mp3, fake));
    TAudioChecker checker;
    checker.DrawSpectrograms = false;
    TCountingProgress progress;
    std::vector<TCheckResult> shown;
    checker.SongChecked = [&shown](const TCheckResult& r) { shown.push_back(r); };
    TSong song;
    song.FileName = fake;
    EXPECT_FALSE(checker.Check({song, SongOf(Files->Genuine)}, progress));
    EXPECT_EQ(checker.ErrorText(), QStringLiteral("mp3 inside.wav - lyrevane-analyze: это не файл WAV"));
    ASSERT_EQ(checker.Results().size(), 1u);
    EXPECT_EQ(checker.Results()[0].Source, Files->Genuine);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Source, Files->Genuine);
    QFile::remove(fake);
}

TEST_F(AudioChecker, ReportThatCannotBeWrittenWholeIsNotSaved)
{
    TAudioChecker checker;
    checker.DrawSpectrograms = false;
    TCountingProgress progress;
    ASSERT_TRUE(checker.Check({SongOf(Files->Mp3), SongOf(Files->Mp3)}, progress)) << checker.ErrorText().toStdString();
    QTemporaryDir out;
    const struct {
        const char* Name;
        bool Html;
    } cases[] = {{"report.txt", false}, {"report.htm", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = out.filePath(QLatin1String(c.Name));
        ASSERT_TRUE(WriteFileBytes(path, "the report before"));
        // Files may grow to 64 bytes only: the last flush of the report fails.
        QString error;
        const bool saved = WithFileSizeLimit(64, [&] {
            return c.Html ? checker.SaveHtmlReport(path, error) : checker.SaveTextReport(path, error);
        });
        EXPECT_FALSE(saved);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(ReadFileBytes(path), QByteArray("the report before"));
        EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QLatin1String(c.Name)});
        QFile::remove(path);
    }
}

TEST_F(AudioChecker, ReportsTextAndHtmlWithPictures)
{
    QTemporaryDir out;
    // A name a browser would misread if the entry were written as it stands.
    const QString odd = Dir->filePath(QStringLiteral("R&B <live>.flac"));
    ASSERT_TRUE(QFile::copy(Files->Transcode, odd));
    TAudioChecker checker(out.filePath(QStringLiteral("pictures")));
    TCountingProgress progress;
    ASSERT_TRUE(checker.Check({SongOf(odd), SongOf(Files->Mp3)}, progress)) << checker.ErrorText().toStdString();

    EXPECT_EQ(TAudioChecker::ReportFileName(out.filePath(QStringLiteral("report")), false),
              out.filePath(QStringLiteral("report.txt")));
    EXPECT_EQ(TAudioChecker::ReportFileName(out.filePath(QStringLiteral("report")), true),
              out.filePath(QStringLiteral("report.htm")));
    EXPECT_EQ(TAudioChecker::ReportFileName(out.filePath(QStringLiteral("report.html")), true),
              out.filePath(QStringLiteral("report.html")));

    QString error;
    const QString text = out.filePath(QStringLiteral("report.txt"));
    ASSERT_TRUE(checker.SaveTextReport(text, error)) << error.toStdString();
    const QStringList lines = QString::fromUtf8(ReadFileBytes(text)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], odd);
    EXPECT_EQ(lines[1], checker.Results()[0].Verdict);
    EXPECT_EQ(lines[2], Files->Mp3);

    const QString html = out.filePath(QStringLiteral("report.htm"));
    ASSERT_TRUE(checker.SaveHtmlReport(html, error)) << error.toStdString();
    const QString page = QString::fromUtf8(ReadFileBytes(html));
    EXPECT_TRUE(page.startsWith(QStringLiteral("<HTML>\n<HEAD>")));
    EXPECT_TRUE(page.contains(QStringLiteral("R&amp;B &lt;live&gt;.flac<BR>Похоже на MP3"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QStringLiteral("<live>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<IMG src=\"report_files/R%26B%20%3Clive%3E%20-%20spectrogram.png\"/>")))
        << page.toStdString();
    EXPECT_EQ(page.count(QStringLiteral("<IMG ")), 2);
    EXPECT_EQ(page.count(QStringLiteral("<DIV class=item>")), 2);
    EXPECT_TRUE(page.endsWith(QStringLiteral("</BODY></HTML>\n")));
    for (const TCheckResult& r : checker.Results()) {
        const QString copy = out.filePath(QStringLiteral("report_files/")) + QFileInfo(r.Spectrogram).fileName();
        EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(r.Spectrogram)) << copy.toStdString();
    }
    // The picture folder of the first save is never written over by a second one.
    EXPECT_FALSE(checker.SaveHtmlReport(html, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Не удалось создать папку ("))) << error.toStdString();
    QFile::remove(odd);
}

TEST_F(AudioChecker, AnalyserReadsEverySampleFormatAlike)
{
    // The same transcode as 16-bit, 24-bit, 32-bit float and 8-bit mono WAV: the same kind of verdict.
    const QString analyser = FindTool(AnalyserProgramName());
    ASSERT_FALSE(analyser.isEmpty());
    const struct {
        QStringList Format;
        const char* Name;
    } cases[] = {{{QStringLiteral("-b"), QStringLiteral("16")}, "s16.wav"},
                 {{QStringLiteral("-b"), QStringLiteral("24")}, "s24.wav"},
                 {{QStringLiteral("-e"), QStringLiteral("floating-point"), QStringLiteral("-b"), QStringLiteral("32")},
                  "f32.wav"},
                 {{QStringLiteral("-e"), QStringLiteral("signed"), QStringLiteral("-b"), QStringLiteral("32"),
                   QStringLiteral("-c"), QStringLiteral("1")},
                  "s32mono.wav"}};
    for (const auto& c : cases) {
        const QString wav = Dir->filePath(QString::fromLatin1(c.Name));
        ASSERT_TRUE(Sox(QStringList{Files->Transcode} + c.Format + QStringList{wav}));
        const TRunResult r = testing_support::Run(analyser, {QStringLiteral("--json"), wav});
        ASSERT_TRUE(r.Ok()) << c.Name << r.Output.toStdString();
        const QJsonObject o = QJsonDocument::fromJson(r.StdOut.toUtf8()).object();
        EXPECT_EQ(o.value(QStringLiteral("Kind")).toString(), QStringLiteral("lossy")) << c.Name;
        EXPECT_NEAR(o.value(QStringLiteral("CutoffHz")).toDouble(), 17000, 600) << c.Name;
        QFile::remove(wav);
    }
    // Not a WAV: a message as the last line and a failure status, never a verdict.
    const TRunResult bad = testing_support::Run(analyser, {Files->Mp3});
    EXPECT_EQ(bad.ExitCode, 1);
    EXPECT_TRUE(bad.StdOut.trimmed().startsWith(QStringLiteral("Ошибка: "))) << bad.StdOut.toStdString();
}

TEST_F(AudioChecker, ShortGenuineFileIsNoFrameGridOfItsOwnExcerpts)
{
    // Regression: in a file this short several grid excerpts began at one sample, agreed with themselves on a best
    // grid, and genuine noise came out "MP3" or "Opus" at 95%.
    const QString analyser = FindTool(AnalyserProgramName());
    ASSERT_FALSE(analyser.isEmpty());
    const QString wav = Dir->filePath(QStringLiteral("short.wav"));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(Sox({QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                         QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav, QStringLiteral("synth"),
                         QStringLiteral("0.57"), QStringLiteral("pinknoise"), QStringLiteral("vol"),
                         QStringLiteral("0.4")}));
        const TRunResult r = testing_support::Run(analyser, {QStringLiteral("--json"), wav});
        ASSERT_TRUE(r.Ok()) << r.Output.toStdString();
        const QJsonObject o = QJsonDocument::fromJson(r.StdOut.toUtf8()).object();
        EXPECT_NE(o.value(QStringLiteral("Kind")).toString(), QStringLiteral("lossy"))
            << o.value(QStringLiteral("Verdict")).toString().toStdString();
    }
    QFile::remove(wav);
}

TEST_F(AudioChecker, GenuineSoundWithZerosOfItsOwnIsNoCodecGrid)
{
    // A held synthetic wave has zeros of its own on the grids where a frame meets its period alike. Regressions:
    // a 2 kHz tone at 24 bits (on 48 kHz's grid a whole number of samples a period) was "Opus 95%"; a square and
    // a sawtooth show such zeros over a long run of frames, where the period is no whole number of samples; and
    // percussive noise bursts empty many coefficients at once on every grid, which counted as an excess on one
    // ("AAC 95%").
    const QString analyser = FindTool(AnalyserProgramName());
    ASSERT_FALSE(analyser.isEmpty());
    const struct {
        const char* Rate;
        const char* Channels;
        const char* Bits;
        QStringList Synth;
    } cases[] = {
        {"44100",
         "2",
         "24",
         {QStringLiteral("6"), QStringLiteral("sine"), QStringLiteral("2000"), QStringLiteral("vol"),
          QStringLiteral("0.5")}},
        {"44100",
         "1",
         "24",
         {QStringLiteral("6"), QStringLiteral("square"), QStringLiteral("440"), QStringLiteral("vol"),
          QStringLiteral("0.5")}},
        {"48000",
         "1",
         "16",
         {QStringLiteral("6"), QStringLiteral("sawtooth"), QStringLiteral("220"), QStringLiteral("vol"),
          QStringLiteral("0.5")}},
        {"48000",
         "2",
         "16",
         {QStringLiteral("8"), QStringLiteral("pinknoise"), QStringLiteral("tremolo"), QStringLiteral("5.5"),
          QStringLiteral("100"), QStringLiteral("fade"), QStringLiteral("0.5"), QStringLiteral("8"),
          QStringLiteral("0.5"), QStringLiteral("gain"), QStringLiteral("-n"), QStringLiteral("-1")}},
    };
    const QString wav = Dir->filePath(QStringLiteral("own-zeros.wav"));
    for (const auto& c : cases) {
        ASSERT_TRUE(Sox(QStringList{QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"),
                                    QLatin1String(c.Rate), QStringLiteral("-c"), QLatin1String(c.Channels),
                                    QStringLiteral("-b"), QLatin1String(c.Bits), wav, QStringLiteral("synth")} +
                        c.Synth));
        const TRunResult r = testing_support::Run(analyser, {QStringLiteral("--json"), wav});
        ASSERT_TRUE(r.Ok()) << r.Output.toStdString();
        const QJsonObject o = QJsonDocument::fromJson(r.StdOut.toUtf8()).object();
        EXPECT_NE(o.value(QStringLiteral("Kind")).toString(), QStringLiteral("lossy"))
            << c.Synth.join(QLatin1Char(' ')).toStdString() << ": "
            << o.value(QStringLiteral("Verdict")).toString().toStdString();
    }
    QFile::remove(wav);
}
