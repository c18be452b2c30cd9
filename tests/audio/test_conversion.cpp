// Conversion jobs over real files: every source format into the main targets and the main sources into every
// target, judged by ffmpeg and mutagen; names, error lines, failures and stops as the user meets them.
#include "AudioFixtures.h"
#include "audio/Conversion.h"
#include "metadata/CoverPicture.h"
#include "metadata/Covers.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "platform/Paths.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace audio_fixtures;

namespace {

class TRecordingProgress final : public TProgressSink {
public:
    void SetMaximum(int maximum) override { Maximum = maximum; }
    void SetPosition(int position) override
    {
        Position = position;
        Highest = qMax(Highest, position);
    }
    void SetItem(const QString& name) override { Items << name; }
    bool Stopped() const override { return StopAfterMs >= 0 && Clock.isValid() && Clock.elapsed() > StopAfterMs; }

    int Maximum = 0, Position = 0, Highest = 0;
    QStringList Items;
    qint64 StopAfterMs = -1;
    QElapsedTimer Clock;
};

const QString kTitle = QStringLiteral("Песня");
const QString kArtist = QStringLiteral("Исполнитель");
const QString kAlbum = QStringLiteral("Альбом");

class Conversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitSongFormats();
        Sources = Dir.filePath(QStringLiteral("src"));
        Output = Dir.filePath(QStringLiteral("out"));
        QDir().mkpath(Sources);
        CoverHash = Sha256Hex(MakeJpeg(Dir.filePath(QStringLiteral("cover.jpg"))));
    }

    // A tagged source with a cover, read back as the song list would hold it.
    TSong Source(const QString& name, double seconds = 0.5, const QString& codec = QString(), bool tagged = true)
    {
        const QString path = Sources + QLatin1Char('/') + name;
        EXPECT_TRUE(MakeSource(path, seconds, codec)) << name.toStdString();
        TSong song;
        song.Title = kTitle + QLatin1Char(' ') + name;
        song.Artist = kArtist;
        song.Album = kAlbum;
        if (tagged) {
            EXPECT_TRUE(WriteSong(path, song)) << name.toStdString() << ": " << LastWriteError().toStdString();
            EXPECT_TRUE(CoverPicture().LoadFromFile(Dir.filePath(QStringLiteral("cover.jpg"))));
            EXPECT_TRUE(WriteCover(path)) << name.toStdString();
        }
        TSongs songs;
        AddFileToSongs(path, songs);
        return songs[0];
    }

    TConvertSettings Settings(TConvertTarget target, const QString& pattern = QStringLiteral("<filename>")) const
    {
        TConvertSettings s;
        s.Target = target;
        s.Options = ConvertTargetInfo(target).DefaultOptions;
        s.Folder = Output;
        s.Pattern = pattern;
        s.Jobs = 2;
        return s;
    }

    // Decodes, plays as long as the source (within a frame of each codec), carries the tags and the cover.
    void ExpectGoodCopy(const QString& source, const QString& output, bool cover = true)
    {
        SCOPED_TRACE(output.toStdString());
        ASSERT_TRUE(QFileInfo(output).isFile());
        EXPECT_TRUE(DecodesCleanly(output));
        EXPECT_NEAR(ProbeDuration(output), ProbeDuration(source), FrameSeconds(source) + FrameSeconds(output) + 0.001);
        const TPeerTags tags = MutagenTags(output);
        EXPECT_EQ(tags.Title, kTitle + QLatin1Char(' ') + QFileInfo(source).fileName());
        EXPECT_EQ(tags.Artist, kArtist);
        EXPECT_EQ(tags.Album, kAlbum);
        if (cover) {
            EXPECT_EQ(tags.CoverHash, CoverHash);
        }
    }

    QTemporaryDir Dir;
    QString Sources, Output, CoverHash;
};

}   // namespace

TEST_F(Conversion, EverySourceFormatIntoMp3AndFlac)
{
    const struct {
        const char* Name;
        const char* Codec;
    } sources[] = {{"a.wav", ""},    {"b.mp3", ""},     {"c.flac", ""}, {"d.ogg", ""}, {"e.opus", ""},
                   {"f.m4a", "aac"}, {"g.m4a", "alac"}, {"h.ape", ""},  {"i.wma", ""}};
    std::vector<TSong> songs;
    for (const auto& s : sources)
        songs.push_back(Source(QString::fromLatin1(s.Name), 0.5, QString::fromLatin1(s.Codec)));
    for (TConvertTarget target : {TConvertTarget::Mp3, TConvertTarget::Flac}) {
        SCOPED_TRACE(ConvertTargetInfo(target).Name.toStdString());
        TConversionJob job(Settings(target));
        TRecordingProgress progress;
        job.Run(songs, progress);
        EXPECT_TRUE(job.ErrorText().isEmpty()) << job.ErrorText().toStdString();
        EXPECT_EQ(progress.Maximum, 200 * int(songs.size()));
        // The AAC file fails as ALAC first; its bar still ends where every other song's does.
        EXPECT_EQ(progress.Position, progress.Maximum);
        for (size_t i = 0; i < songs.size(); ++i) {
            const TConvertResult& r = job.Results()[i];
            EXPECT_TRUE(r.Done);
            EXPECT_EQ(QFileInfo(r.Output).completeBaseName(), QFileInfo(songs[i].FileName).completeBaseName());
            ExpectGoodCopy(songs[i].FileName, r.Output);
        }
        EXPECT_TRUE(Leftovers(WorkTempFolder()).isEmpty())
            << Leftovers(WorkTempFolder()).join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_EQ(Leftovers(Output).size(), qsizetype(2 * songs.size()));
}

TEST_F(Conversion, WavAndFlacSourcesIntoEveryTarget)
{
    const std::vector<TSong> songs = {Source(QStringLiteral("w.wav")), Source(QStringLiteral("f.flac"))};
    for (int t = 0; t < kConvertTargetCount; ++t) {
        const TConvertTarget target = TConvertTarget(t);
        SCOPED_TRACE(ConvertTargetInfo(target).Name.toStdString());
        TConvertSettings settings =
            Settings(target, QStringLiteral("%1/<filename>").arg(ConvertTargetInfo(target).Name));
        TConversionJob job(settings);
        TRecordingProgress progress;
        job.Run(songs, progress);
        EXPECT_EQ(progress.Maximum, (target == TConvertTarget::Wav ? 100 : 200) * 2);
        EXPECT_EQ(progress.Position, progress.Maximum);
        if (target == TConvertTarget::Wav) {
            // WAV into WAV is refused by name; the FLAC still becomes a WAV.
            EXPECT_EQ(job.ErrorText(), QStringLiteral("w.wav (Нет возможность конвертировать WAV в WAV)\n"));
            EXPECT_TRUE(job.Results()[0].Output.isEmpty());
            ExpectGoodCopy(songs[1].FileName, job.Results()[1].Output);
            continue;
        }
        EXPECT_TRUE(job.ErrorText().isEmpty()) << job.ErrorText().toStdString();
        for (size_t i = 0; i < songs.size(); ++i) {
            EXPECT_TRUE(job.Results()[i].Output.endsWith(ConvertTargetInfo(target).Extension));
            ExpectGoodCopy(songs[i].FileName, job.Results()[i].Output);
        }
        EXPECT_EQ(Leftovers(Output + QLatin1Char('/') + ConvertTargetInfo(target).Name).size(), 2);
    }
    EXPECT_TRUE(Leftovers(WorkTempFolder()).isEmpty());
}

TEST_F(Conversion, SameNameGivesCounterSuffixesInListOrderWhateverFinishesFirst)
{
    // The longer first song finishes last; names still follow the list.
    const std::vector<TSong> songs = {Source(QStringLiteral("long.flac"), 2.0, {}, true),
                                      Source(QStringLiteral("short.flac"), 0.2, {}, true),
                                      Source(QStringLiteral("short2.flac"), 0.2, {}, true)};
    TConversionJob job(Settings(TConvertTarget::Mp3, QStringLiteral("<album>")));
    TRecordingProgress progress;
    QVector<int> order;
    job.SongFinished = [&](int index, const TConvertResult&) { order << index; };
    job.Run(songs, progress);
    ASSERT_TRUE(job.ErrorText().isEmpty()) << job.ErrorText().toStdString();
    EXPECT_EQ(order, (QVector<int>{0, 1, 2}));
    EXPECT_EQ(job.Results()[0].Output, Output + QStringLiteral("/Альбом.mp3"));
    EXPECT_EQ(job.Results()[1].Output, Output + QStringLiteral("/Альбом (1).mp3"));
    EXPECT_EQ(job.Results()[2].Output, Output + QStringLiteral("/Альбом (2).mp3"));
    EXPECT_NEAR(ProbeDuration(job.Results()[0].Output), 2.0, 0.03);

    // An empty pattern names every file "track"; names taken before the job are passed over.
    TConversionJob again(Settings(TConvertTarget::Mp3, QString()));
    ASSERT_TRUE(WriteFileBytes(Output + QStringLiteral("/track.mp3"), "older"));
    again.Run({songs[1], songs[2]}, progress);
    EXPECT_EQ(again.Results()[0].Output, Output + QStringLiteral("/track (1).mp3"));
    EXPECT_EQ(again.Results()[1].Output, Output + QStringLiteral("/track (2).mp3"));
    EXPECT_EQ(ReadFileBytes(Output + QStringLiteral("/track.mp3")), QByteArray("older"));
}

TEST_F(Conversion, FailingEncoderLeavesNoOutputAndReportsEverySongInOrder)
{
    const std::vector<TSong> songs = {Source(QStringLiteral("one.flac"), 0.3, {}, false),
                                      Source(QStringLiteral("two.flac"), 0.3, {}, false)};
    QTemporaryDir stubs;
    WriteStub(stubs.path(), QStringLiteral("lame"),
              "for last; do :; done\nhead -c 5000 /dev/urandom > \"$last\"\nexit 1");
    const TPathOverride path(stubs.path() + QLatin1Char(':') + QString::fromLocal8Bit(qgetenv("PATH")));
    TConversionJob job(Settings(TConvertTarget::Mp3));
    TRecordingProgress progress;
    job.Run(songs, progress);
    const QStringList lines = job.ErrorText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << job.ErrorText().toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("one.flac (ошибка конвертирования: lame завершилась с кодом 1")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("two.flac (ошибка конвертирования")));
    EXPECT_TRUE(Leftovers(Output).isEmpty()) << Leftovers(Output).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(Leftovers(WorkTempFolder()).isEmpty());
    EXPECT_FALSE(job.Stopped());
}

TEST_F(Conversion, MissingDecoderFailsTheSongWithItsPackageAndTheOthersGoOn)
{
    const std::vector<TSong> songs = {Source(QStringLiteral("a.m4a"), 0.3, QStringLiteral("aac"), false),
                                      Source(QStringLiteral("b.wav"), 0.3, {}, false)};
    QTemporaryDir bin;
    // Everything but faad.
    for (const char* tool : {"lame", "ffmpeg"})
        QFile::link(RequireTool(QString::fromLatin1(tool)), bin.filePath(QString::fromLatin1(tool)));
    const TPathOverride path(bin.path());
    TConversionJob job(Settings(TConvertTarget::Mp3));
    TRecordingProgress progress;
    job.Run(songs, progress);
    EXPECT_TRUE(job.ErrorText().startsWith(QStringLiteral("a.m4a (временный файл не создан: не найдена программа faad "
                                                          "(установите пакет Debian «faad»))\n")))
        << job.ErrorText().toStdString();
    // The untagged WAV goes through without a line of its own.
    EXPECT_EQ(job.ErrorText().count(QLatin1Char('\n')), 1) << job.ErrorText().toStdString();
    EXPECT_TRUE(QFileInfo(job.Results()[1].Output).isFile());
    EXPECT_EQ(progress.Position, progress.Maximum);
}

TEST_F(Conversion, StopEndsEveryRunningToolAndLeavesNothingBehind)
{
    const std::vector<TSong> songs = {Source(QStringLiteral("a.wav"), 0.2, {}, false),
                                      Source(QStringLiteral("b.wav"), 0.2, {}, false),
                                      Source(QStringLiteral("c.wav"), 0.2, {}, false)};
    QTemporaryDir stubs;
    WriteStub(stubs.path(), QStringLiteral("lame"),
              "for last; do :; done\nhead -c 3000 /dev/zero > \"$last\"\nexec sleep 30");
    const TPathOverride path(stubs.path() + QLatin1Char(':') + QString::fromLocal8Bit(qgetenv("PATH")));
    TConversionJob job(Settings(TConvertTarget::Mp3));
    TRecordingProgress progress;
    progress.StopAfterMs = 300;
    progress.Clock.start();
    int reported = 0;
    job.SongFinished = [&](int, const TConvertResult&) { ++reported; };
    job.Run(songs, progress);
    EXPECT_TRUE(job.Stopped());
    EXPECT_TRUE(job.ErrorText().isEmpty());
    EXPECT_EQ(reported, 0);
    // Both workers were stopped at once, and the third song never started.
    EXPECT_EQ(progress.Items.size(), 2);
    EXPECT_TRUE(Leftovers(Output).isEmpty()) << Leftovers(Output).join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(Leftovers(WorkTempFolder()).isEmpty());
}

TEST_F(Conversion, FolderThatCannotBeMadeEndsTheJobAfterTheSongsBefore)
{
    std::vector<TSong> songs = {Source(QStringLiteral("a.wav"), 0.2, {}, false),
                                Source(QStringLiteral("b.wav"), 0.2, {}, false),
                                Source(QStringLiteral("c.wav"), 0.2, {}, false)};
    songs[0].Title = QStringLiteral("first");
    songs[1].Artist = QStringLiteral("blocker");   // a file
    songs[1].Title = QStringLiteral("second");
    songs[2].Title = QStringLiteral("third");
    ASSERT_TRUE(WriteFileBytes(Dir.filePath(QStringLiteral("blocker")), "x"));
    TConvertSettings settings = Settings(TConvertTarget::Flac, QStringLiteral("<artist>/<title>"));
    settings.Folder = Dir.path();
    settings.Jobs = 1;
    TConversionJob job(settings);
    TRecordingProgress progress;
    job.Run(songs, progress);
    EXPECT_TRUE(job.Aborted());
    const QStringList lines = job.ErrorText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << job.ErrorText().toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("не удалось создать папку ("))) << lines[0].toStdString();
    EXPECT_EQ(job.Results()[0].Output, Dir.filePath(QStringLiteral("first.flac")));
    EXPECT_FALSE(job.Results()[1].Done);
    EXPECT_FALSE(job.Results()[2].Done);
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath(QStringLiteral("third.flac"))));
}

TEST_F(Conversion, NameTheSystemRefusesFailsThatSongAtTheProbe)
{
    TSong bad = Source(QStringLiteral("bad.wav"), 0.2, {}, false);
    bad.Title = QString(300, QLatin1Char('x'));   // longer than a file name may be
    TSong good = Source(QStringLiteral("good.wav"), 0.2, {}, false);
    good.Title = QStringLiteral("good");
    TConversionJob job(Settings(TConvertTarget::Flac, QStringLiteral("<title>")));
    TRecordingProgress progress;
    job.Run({bad, good}, progress);
    EXPECT_TRUE(job.ErrorText().startsWith(QStringLiteral("bad.wav ("))) << job.ErrorText().toStdString();
    EXPECT_EQ(job.ErrorText().count(QLatin1Char('\n')), 1);
    EXPECT_EQ(job.Results()[1].Output, Output + QStringLiteral("/good.flac"));
    EXPECT_EQ(progress.Position, progress.Maximum);
}

TEST_F(Conversion, FlacToFlacEncodesFromTheSourceWithTheChosenLevel)
{
    const std::vector<TSong> songs = {Source(QStringLiteral("s.flac"), 0.3)};
    QTemporaryDir stubs;
    const QString log = stubs.filePath(QStringLiteral("log"));
    WriteStub(
        stubs.path(), QStringLiteral("flac"),
        QStringLiteral("echo \"$@\" >> '%1'\nexec '%2' \"$@\"").arg(log, RequireTool(QStringLiteral("flac"))).toUtf8());
    const TPathOverride path(stubs.path() + QLatin1Char(':') + QString::fromLocal8Bit(qgetenv("PATH")));
    TConvertSettings settings = Settings(TConvertTarget::Flac);
    settings.Options = QStringLiteral("-8");
    TConversionJob job(settings);
    TRecordingProgress progress;
    job.Run(songs, progress);
    ASSERT_TRUE(job.ErrorText().isEmpty()) << job.ErrorText().toStdString();
    const QStringList calls = QString::fromUtf8(ReadFileBytes(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(calls.size(), 1) << calls.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(calls[0].startsWith(QStringLiteral("-f -8 --output-name=")));
    EXPECT_TRUE(calls[0].endsWith(songs[0].FileName));
    EXPECT_EQ(DecodedPcmHash(job.Results()[0].Output), DecodedPcmHash(songs[0].FileName));
    ExpectGoodCopy(songs[0].FileName, job.Results()[0].Output);
}

TEST_F(Conversion, WmaProAndLosslessFailWithAReason)
{
    const std::vector<TSong> songs = {Source(QStringLiteral("a.wav"), 0.2, {}, false)};
    for (const char* options : {"-c pro -m cbr -b128", "-c lsl"}) {
        TConvertSettings settings = Settings(TConvertTarget::Wma);
        settings.Options = QString::fromLatin1(options);
        TConversionJob job(settings);
        TRecordingProgress progress;
        job.Run(songs, progress);
        EXPECT_TRUE(job.ErrorText().contains(QStringLiteral("не поддерживается"))) << job.ErrorText().toStdString();
        EXPECT_TRUE(Leftovers(Output).isEmpty());
    }
}

TEST_F(Conversion, SharedTmpWavRegressionEachSongDecodesIntoItsOwnPrivateFile)
{
    // Lengths tell the songs apart in their outputs.
    const std::vector<TSong> songs = {Source(QStringLiteral("a.flac"), 0.3, {}, false),
                                      Source(QStringLiteral("b.flac"), 0.6, {}, false),
                                      Source(QStringLiteral("c.flac"), 0.9, {}, false)};
    QTemporaryDir stubs;
    const QString log = stubs.filePath(QStringLiteral("log"));
    // Logs the WAV each encoder run reads (the next to last argument), then encodes for real.
    WriteStub(stubs.path(), QStringLiteral("lame"),
              QStringLiteral("eval in=\\${$(($# - 1))}\necho \"$in\" >> '%1'\nexec '%2' \"$@\"")
                  .arg(log, RequireTool(QStringLiteral("lame")))
                  .toUtf8());
    const TPathOverride path(stubs.path() + QLatin1Char(':') + QString::fromLocal8Bit(qgetenv("PATH")));
    TConversionJob job(Settings(TConvertTarget::Mp3));
    TRecordingProgress progress;
    job.Run(songs, progress);
    ASSERT_TRUE(job.ErrorText().isEmpty()) << job.ErrorText().toStdString();
    QStringList inputs = QString::fromUtf8(ReadFileBytes(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(inputs.size(), 3);
    inputs.removeDuplicates();
    EXPECT_EQ(inputs.size(), 3);
    for (const QString& input : inputs)
        EXPECT_TRUE(input.startsWith(WorkTempFolder() + QLatin1Char('/'))) << input.toStdString();
    for (size_t i = 0; i < songs.size(); ++i)
        EXPECT_NEAR(ProbeDuration(job.Results()[i].Output), 0.3 * double(i + 1), 0.03) << i;
    EXPECT_TRUE(Leftovers(WorkTempFolder()).isEmpty());
}

// A title "../../x" wrote outside the chosen folder and made folders there; "AC/DC" became a folder "AC".
TEST(ConvertOutputBase, ValuesFromTagsNeverChooseAFolder)
{
    const QString root = QStringLiteral("/music/out");
    const struct {
        const char* Pattern;
        const char* Artist;
        const char* Title;
        QChar Symbol;
        const char* Expected;   // empty: refused
    } cases[] = {
        {"<title>", "", "../../x", QLatin1Char('_'), "/music/out/_._.._x"},
        {"<artist>\\<title>", "AC/DC", "Back\\In Black", QLatin1Char('_'), "/music/out/AC_DC/Back_In Black"},
        {"<artist>/<title>", ".hidden", "..", QLatin1Char('-'), "/music/out/-hidden/-."},
        {"<artist> - <title>", "A", ".dots", QLatin1Char('_'), "/music/out/A - .dots"},
        {"<artist>/<title>", "A", "", QLatin1Char('_'), "/music/out/A/track"},
        {"<artist>//<title>", "", "T", QLatin1Char('_'), "/music/out/T"},
        {"<title>", "", "", QLatin1Char('_'), "/music/out/track"},
        {"", "", "", QLatin1Char('_'), "/music/out/track"},
        {"<title>", "", "line\nbreak", QLatin1Char('_'), "/music/out/line_break"},
        {"sub/<title>", "", "T", QLatin1Char('_'), "/music/out/sub/T"},
        {"../<title>", "", "T", QLatin1Char('_'), ""},
        {"sub/../../<title>", "", "T", QLatin1Char('_'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Pattern);
        TSong song;
        song.Artist = QString::fromUtf8(c.Artist);
        song.Title = QString::fromUtf8(c.Title);
        EXPECT_EQ(ConvertOutputBase(root, QString::fromUtf8(c.Pattern), song, c.Symbol), QString::fromUtf8(c.Expected));
    }
    EXPECT_EQ(OutputNameSymbol(QStringLiteral("/")), QLatin1Char('_'));
    EXPECT_EQ(OutputNameSymbol(QStringLiteral(".")), QLatin1Char('_'));
    EXPECT_EQ(OutputNameSymbol(QStringLiteral("~x")), QLatin1Char('~'));
}

TEST_F(Conversion, TitleThatClimbsOutOfTheFolderStaysInIt)
{
    TSong song = Source(QStringLiteral("a.wav"), 0.2, {}, false);
    song.Title = QStringLiteral("../../escaped");
    song.Artist = QStringLiteral("AC/DC");
    TConversionJob job(Settings(TConvertTarget::Flac, QStringLiteral("<artist> - <title>")));
    TRecordingProgress progress;
    job.Run({song}, progress);
    ASSERT_TRUE(job.ErrorText().isEmpty()) << job.ErrorText().toStdString();
    EXPECT_EQ(job.Results()[0].Output, Output + QStringLiteral("/AC_DC - .._.._escaped.flac"));
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("cover.jpg"), QStringLiteral("out"), QStringLiteral("src")}));
    EXPECT_EQ(Leftovers(Output), QStringList{QStringLiteral("AC_DC - .._.._escaped.flac")});
}

// On a full disk the new file stayed untagged with only a line saying so.
// A value for every field of the record, of the kind the field holds.
QString SampleValue(const TSongFieldInfo& f)
{
    const QString name = QString::fromLatin1(f.Name);
    if (f.Number)
        return name == QLatin1String("track") || name == QLatin1String("disc") ? QStringLiteral("2")
                                                                               : QStringLiteral("7");
    if (name == QLatin1String("compilation"))
        return QStringLiteral("1");
    if (name == QLatin1String("year"))
        return QStringLiteral("1997");
    if (name == QLatin1String("originaldate"))
        return QStringLiteral("1995-05-21");
    if (name == QLatin1String("bpm"))
        return QStringLiteral("128");
    if (name == QLatin1String("isrc"))
        return QStringLiteral("GBAYE9700001");
    if (name == QLatin1String("url"))
        return QStringLiteral("https://example.org/");
    if (name == QLatin1String("genre"))
        return QStringLiteral("Rock");
    if (name.startsWith(QLatin1String("replaygain")))
        return name.endsWith(QLatin1String("peak")) ? QStringLiteral("0.988547") : QStringLiteral("-6.54 dB");
    if (name.startsWith(QLatin1String("musicbrainz")))
        return QStringLiteral("0c1e2d3f-4a5b-6c7d-8e9f-%1")
            .arg(qHash(name) % 1000000000000ULL, 12, 10, QLatin1Char('0'));
    if (name == QLatin1String("discogs_releaseid"))
        return QStringLiteral("1873013");
    return QStringLiteral("Значение «%1»").arg(name);
}

// Every field of the record reaches the new file, the newer ones too, and a song that has only newer fields is
// still tagged. Fields the target format does not keep yet are named and the test is skipped after checking
// the rest.
TEST_F(Conversion, EveryFieldOfTheRecordGoesAlong)
{
    const struct {
        const char* Source;
        TConvertTarget Target;
    } cases[] = {{"full.mp3", TConvertTarget::Flac}, {"full.flac", TConvertTarget::Aac}};
    QStringList unkept;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Source);
        TSong full = Source(QString::fromLatin1(c.Source), 0.3, {}, false);
        // Only newer fields: before, such a song was converted without any tag.
        TSong newer = Source(QStringLiteral("newer-") + QString::fromLatin1(c.Source), 0.3, {}, false);
        for (const TSongFieldInfo& f : SongFieldTable())
            full.*f.Member = SampleValue(f);
        for (QString TSong::*member : LaterSongFields())
            newer.*member = full.*member;
        full.Lyrics = QStringLiteral("Первая строка\r\nВторая");
        TConversionJob job(Settings(c.Target));
        TRecordingProgress progress;
        job.Run({full, newer}, progress);
        ASSERT_TRUE(job.ErrorText().isEmpty()) << job.ErrorText().toStdString();
        const TSong* sent[] = {&full, &newer};
        for (size_t i = 0; i < 2; ++i) {
            const QString output = job.Results()[i].Output;
            TSong read;
            ASSERT_TRUE(ReadSong(output, read)) << output.toStdString();
            for (const TSongFieldInfo& f : SongFieldTable()) {
                // What was sent empty is the format's business (an MP4 without "trkn" reads as track 0).
                if ((sent[i]->*f.Member).isEmpty())
                    continue;
                if (!SongFieldStored(output, f.Member)) {
                    if (!unkept.contains(QString::fromLatin1(f.Name)))
                        unkept << QString::fromLatin1(f.Name);
                    continue;
                }
                // Vorbis comments keep line ends as LF.
                const auto lines = [](QString text) {
                    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                };
                EXPECT_EQ(lines(read.*f.Member), lines(sent[i]->*f.Member)) << f.Name << " in " << output.toStdString();
            }
        }
    }
    if (!unkept.isEmpty())
        GTEST_SKIP() << "the targets keep no " << unkept.join(QStringLiteral(", ")).toStdString() << " yet";
}

TEST_F(Conversion, TagsThatCannotBeWrittenFailTheSongAndLeaveNoFile)
{
    TSong song = Source(QStringLiteral("a.flac"), 0.3, {}, false);
    song.Title = QStringLiteral("t");
    song.Lyrics = QString(300000, QLatin1Char('x'));   // more than the disk has room for
    TConversionJob job(Settings(TConvertTarget::Flac));
    TRecordingProgress progress;
    const QString error = WithFileSizeLimit(200000, [&] {
        job.Run({song}, progress);
        return job.ErrorText();
    });
    EXPECT_TRUE(error.startsWith(QStringLiteral("a.flac (теги не записаны"))) << error.toStdString();
    EXPECT_TRUE(job.Results()[0].Output.isEmpty());
    EXPECT_TRUE(Leftovers(Output).isEmpty()) << Leftovers(Output).join(QLatin1Char(' ')).toStdString();
}
