// Old 8-bit tags on files tagged by mutagen: what songs show under "auto", what a save keeps, and what
// `lyrevane recode` writes (the command's function, called in-process).
#include "formats/cue/CueSheet.h"
#include "formats/id3v1/ID3v1.h"
#include "metadata/SongIO.h"
#include "metadata/SongRecode.h"
#include "platform/CodePage.h"
#include "platform/CodePageDetect.h"
#include "platform/UndoJournal.h"
#include "support/TestSupport.h"
#include "support/faultinject/FaultInject.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <optional>

using namespace testing_support;

int CmdRecode(const QStringList& arguments);

namespace {

// Tags an MP3 with 8-bit TIT2, TPE1, TALB and COMM frames holding the given bytes (hex), in ID3v2.3 or
// 2.4, with an ID3v1 tag when asked; "v1only" leaves the ID3v1 tag alone.
const char* const kTagScript = R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, COMM
path, version, v1 = sys.argv[1], int(sys.argv[2]), sys.argv[3]
title, artist, album = [bytes.fromhex(h).decode('latin-1') for h in sys.argv[4:7]]
t = ID3()
t.add(TIT2(encoding=0, text=title))
t.add(TPE1(encoding=0, text=artist))
t.add(TALB(encoding=0, text=album))
t.add(COMM(encoding=0, lang='eng', desc='', text='ok'))
t.save(path, v2_version=version, v1=0 if v1 == 'none' else 2)
if v1 == 'v1only':
    ID3().delete(path, delete_v1=False, delete_v2=True)
)";

// mutagen's reading: each frame's encoding byte and text.
const char* const kReadScript = R"(
import sys, json
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print(json.dumps({k: [t[k].encoding, str(t[k].text[0])] for k in ('TIT2', 'TPE1', 'TALB') if k in t}))
)";

struct TPhrase {
    const char* Title;
    const char* Artist;
    const char* Album;
    int CodePage;
};

const TPhrase kWin1251 = {"Восьмиклассница", "Кино", "Группа крови", 1251};
const TPhrase kKoi8 = {"Утекай", "Мумий Тролль", "Морская", kCodePageKoi8R};
const TPhrase kCp866 = {"Беспечный ангел", "Ария", "Химера", 866};
const TPhrase kWestern = {"Désenchantée", "Mylène Farmer", "L'autre…", 1252};
const TPhrase kUtf8 = {"Прогулки по воде", "Наутилус Помпилиус", "Разлука", kCodePageUtf8};

QString Hex(const QString& text, int codePage) { return QString::fromLatin1(EncodeCodePage(text, codePage).toHex()); }

// The MPEG frames between the tags (ID3v2 before, Lyrics3 and ID3v1 after).
QByteArray PayloadHash(const QString& path)
{
    const QByteArray b = ReadFileBytes(path);
    qint64 start = 0;
    if (b.startsWith("ID3") && b.size() >= 10) {
        start =
            10 + ((qint64(uchar(b[6])) << 21) | (qint64(uchar(b[7])) << 14) | (qint64(uchar(b[8])) << 7) | uchar(b[9]));
        if (uchar(b[5]) & 0x10)
            start += 10;
    }
    qint64 end = b.size();
    if (end >= 128 && b.mid(end - 128, 3) == "TAG")
        end -= 128;
    if (end >= 15 && b.mid(end - 9, 9) == "LYRICS200")
        end -= 15 + b.mid(end - 15, 6).toLongLong();
    return HashRange(path, start, end - start);
}

QJsonObject MutagenFrames(const QString& path)
{
    return QJsonDocument::fromJson(RunPython(QString::fromLatin1(kReadScript), {path}).StdOut.toUtf8()).object();
}

class Recode : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitSongFormats();
        ASSERT_TRUE(MakeMp3(Source(), 1.0));
    }
    static QString Source()
    {
        static QTemporaryDir dir;
        return dir.filePath(QStringLiteral("tone.mp3"));
    }
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("auto")));
        ForgetFolderEvidence();
    }
    void TearDown() override { SetAnsiCodePage(QStringLiteral("1252")); }

    QString Tagged(const QString& name, const TPhrase& p, int version = 3, const char* v1 = "v1")
    {
        QString path = FDir.filePath(name);
        QFile::copy(Source(), path);
        const int cp = p.CodePage;
        RunPython(QString::fromLatin1(kTagScript),
                  {path, QString::number(version), QString::fromLatin1(v1), Hex(QString::fromUtf8(p.Title), cp),
                   Hex(QString::fromUtf8(p.Artist), cp), Hex(QString::fromUtf8(p.Album), cp)});
        return path;
    }

    static TSong Listed(const QString& path)
    {
        TSongs songs;
        AddFileToSongs(path, songs);
        return songs[0];
    }

    static void ExpectShows(const TSong& song, const TPhrase& p, const char* what)
    {
        EXPECT_EQ(song.Title, QString::fromUtf8(p.Title)) << what;
        EXPECT_EQ(song.Artist, QString::fromUtf8(p.Artist)) << what;
        EXPECT_EQ(song.Album, QString::fromUtf8(p.Album)) << what;
    }

    QTemporaryDir FDir;
};

}   // namespace

TEST_F(Recode, AutoListsEachSongInItsOwnCodePage)
{
    const struct {
        const char* Name;
        TPhrase Phrase;
        int Version;
        const char* V1;
    } cases[] = {
        {"a1251.mp3", kWin1251, 3, "v1"},
        {"b-koi8.mp3", kKoi8, 4, "none"},
        {"c866.mp3", kCp866, 3, "v1"},
        {"d-western.mp3", kWestern, 3, "v1"},
        {"e-utf8.mp3", kUtf8, 3, "none"},
        {"f-v1only-1251.mp3", kWin1251, 3, "v1only"},
        {"g-v1only-koi8.mp3", kKoi8, 3, "v1only"},
    };
    for (const auto& c : cases) {
        const QString path = Tagged(QString::fromLatin1(c.Name), c.Phrase, c.Version, c.V1);
        ExpectShows(Listed(path), c.Phrase, c.Name);
    }
    // A fixed code page still reads every file in it, as before.
    ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("1251")));
    EXPECT_EQ(Listed(FDir.filePath(QStringLiteral("b-koi8.mp3"))).Title,
              DecodeCodePage(EncodeCodePage(QString::fromUtf8(kKoi8.Title), kCodePageKoi8R), 1251));
}

TEST_F(Recode, AutoSaveKeepsTheID3v1TagInItsOwnCodePage)
{
    const QString path = Tagged(QStringLiteral("koi8.mp3"), kKoi8);
    // A Lyrics3 block with KOI8-R lyrics and author, which the song model never shows, goes before the tag.
    QByteArray bytes = ReadFileBytes(path);
    const QByteArray lyrics = EncodeCodePage(QStringLiteral("Утекай, а я найду"), kCodePageKoi8R);
    const QByteArray author = EncodeCodePage(QStringLiteral("Лагутенко"), kCodePageKoi8R);
    QByteArray block = "LYRICSBEGININD0000210LYR" + QByteArray::number(lyrics.size()).rightJustified(5, '0') + lyrics +
                       "AUT" + QByteArray::number(author.size()).rightJustified(5, '0') + author;
    block += QByteArray::number(block.size()).rightJustified(6, '0') + "LYRICS200";
    bytes.insert(bytes.size() - 128, block);
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    const QByteArray payload = PayloadHash(path);

    TSong song = Listed(path);
    ExpectShows(song, kKoi8, "before the save");
    song.Comment = QStringLiteral("Новый комментарий");
    ASSERT_TRUE(WriteSong(path, song)) << LastWriteError().toStdString();

    const QByteArray after = ReadFileBytes(path);
    const QByteArray v1 = after.right(128);
    ASSERT_TRUE(v1.startsWith("TAG"));
    EXPECT_EQ(v1.mid(3, 6), EncodeCodePage(QString::fromUtf8(kKoi8.Title), kCodePageKoi8R));
    EXPECT_EQ(v1.mid(97, 17), EncodeCodePage(song.Comment, kCodePageKoi8R));
    EXPECT_TRUE(after.contains(lyrics));
    EXPECT_TRUE(after.contains(author));
    ExpectShows(Listed(path), kKoi8, "after the save");
    const QJsonObject frames = MutagenFrames(path);
    EXPECT_EQ(frames[QStringLiteral("TIT2")].toArray()[1].toString(), QString::fromUtf8(kKoi8.Title));
    EXPECT_EQ(PayloadHash(path), payload);
}

TEST_F(Recode, DryRunChangesNothingAndRecodeWritesUnicode)
{
    // The command works the same whatever the setting.
    ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("1252")));
    const QString a = Tagged(QStringLiteral("a.mp3"), kWin1251);
    const QString b = Tagged(QStringLiteral("b.mp3"), kKoi8, 4);
    const QString c = Tagged(QStringLiteral("c.mp3"), kWestern);
    const QByteArray before[] = {ReadFileBytes(a), ReadFileBytes(b), ReadFileBytes(c)};
    const QByteArray payload[] = {PayloadHash(a), PayloadHash(b), PayloadHash(c)};

    EXPECT_EQ(CmdRecode({QStringLiteral("--dry-run"), a, b, c}), 0);
    EXPECT_EQ(ReadFileBytes(a), before[0]);
    EXPECT_EQ(ReadFileBytes(b), before[1]);
    EXPECT_EQ(ReadFileBytes(c), before[2]);

    const QVector<TRecodeItem> plan = PlanRecode({a, b, c});
    ASSERT_EQ(plan.size(), 3);
    EXPECT_EQ(plan[0].CodePage, 1251);
    EXPECT_EQ(plan[1].CodePage, kCodePageKoi8R);
    EXPECT_EQ(plan[2].CodePage, 1252);
    ASSERT_FALSE(plan[0].Fields.isEmpty());
    EXPECT_EQ(plan[0].Fields[0].Name, QStringLiteral("Title"));
    EXPECT_EQ(plan[0].Fields[0].Old, QStringLiteral("Âîñüìèêëàññíèöà"));
    EXPECT_EQ(plan[0].Fields[0].New, QString::fromUtf8(kWin1251.Title));

    EXPECT_EQ(CmdRecode({a, b, c}), 0);
    const TPhrase phrases[] = {kWin1251, kKoi8, kWestern};
    const QString paths[] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject frames = MutagenFrames(paths[i]);
        EXPECT_EQ(frames[QStringLiteral("TIT2")].toArray()[0].toInt(), 1) << i;   // UTF-16
        EXPECT_EQ(frames[QStringLiteral("TIT2")].toArray()[1].toString(), QString::fromUtf8(phrases[i].Title)) << i;
        EXPECT_EQ(frames[QStringLiteral("TPE1")].toArray()[1].toString(), QString::fromUtf8(phrases[i].Artist)) << i;
        EXPECT_EQ(PayloadHash(paths[i]), payload[i]) << i;
        // The ID3v1 tag stays in the song's code page.
        const QByteArray v1 = ReadFileBytes(paths[i]).right(128);
        ASSERT_TRUE(v1.startsWith("TAG")) << i;
        EXPECT_EQ(v1.mid(3, 30).left(int(qstrlen(v1.constData() + 3))),
                  EncodeCodePage(QString::fromUtf8(phrases[i].Title), phrases[i].CodePage).left(30))
            << i;
    }
    // Now Unicode, the songs read the same under any code page.
    ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("866")));
    EXPECT_EQ(Listed(b).Album, QString::fromUtf8(kKoi8.Album));
}

TEST_F(Recode, ForcedCodePageAndRemovedID3v1)
{
    // One short field each: alone they say little, so the command is told.
    const QString path = Tagged(QStringLiteral("x.mp3"), kCp866);
    const QByteArray payload = PayloadHash(path);
    EXPECT_EQ(CmdRecode({QStringLiteral("--from"), QStringLiteral("866"), QStringLiteral("--remove-id3v1"), path}), 0);
    EXPECT_NE(ReadFileBytes(path).right(128).left(3), QByteArray("TAG"));
    EXPECT_EQ(MutagenFrames(path)[QStringLiteral("TIT2")].toArray()[1].toString(), QString::fromUtf8(kCp866.Title));
    EXPECT_EQ(PayloadHash(path), payload);
    EXPECT_EQ(CmdRecode({QStringLiteral("--from"), QStringLiteral("klingon"), path}), 2);
}

// --remove-id3v1 wrote the new ID3v2 tag and removed the ID3v1 tag in two edits: after a failure between them
// a second run found no 8-bit text, exited 0 and kept the ID3v1 tag. The real command under every failing call.
TEST_F(Recode, RemovingTheID3v1TagIsPartOfTheOneEditWhateverCallFails)
{
    const QString path = Tagged(QStringLiteral("x.mp3"), kWin1251);
    const QByteArray before = ReadFileBytes(path);
    QTemporaryDir home;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const auto restore = qScopeGuard([&oldConfig] {
        if (oldConfig.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    const QStringList args = {QStringLiteral("recode"), QStringLiteral("--from"), QStringLiteral("1251"),
                              QStringLiteral("--remove-id3v1"), path};
    const auto lyrevane = [&args](const faultinject::TFaultSettings* fault) {
        std::optional<faultinject::TScopedFaultEnvironment> env;
        if (fault)
            env.emplace(*fault);
        return testing_support::Run(QStringLiteral(LYREVANE_CLI_PATH), args);
    };
    faultinject::TFaultSettings counting;
    counting.Dir = FDir.path().toStdString();
    counting.Log = home.filePath(QStringLiteral("calls.log")).toStdString();
    const TRunResult clean = lyrevane(&counting);
    ASSERT_EQ(clean.ExitCode, 0) << clean.Output.toStdString();
    const QByteArray after = ReadFileBytes(path);
    ASSERT_NE(after.right(128).left(3), QByteArray("TAG"));
    const auto calls = faultinject::ReadFaultLog(counting.Log);
    ASSERT_FALSE(calls.empty());
    for (unsigned long long at = 1; at <= calls.size(); ++at) {
        SCOPED_TRACE(QStringLiteral("eio at call %1 (%2)")
                         .arg(at)
                         .arg(QString::fromStdString(calls[at - 1].Call))
                         .toStdString());
        ASSERT_TRUE(WriteFileBytes(path, before));
        faultinject::TFaultSettings fault = counting;
        fault.At = at;
        QFile::remove(QString::fromStdString(counting.Log));
        const TRunResult run = lyrevane(&fault);
        const QByteArray now = ReadFileBytes(path);
        EXPECT_TRUE(now == before || now == after)
            << "neither the old file nor the new one; " << run.Output.toStdString();
        if (run.ExitCode == 0) {
            EXPECT_EQ(now, after);
        }
        // Whatever the first run did, a second one leaves the file recoded without its ID3v1 tag.
        const TRunResult again = lyrevane(nullptr);
        EXPECT_EQ(again.ExitCode, 0) << again.Output.toStdString();
        EXPECT_EQ(ReadFileBytes(path), after) << again.Output.toStdString();
        if (HasFailure())
            break;
    }
}

TEST_F(Recode, RunIsOneUndoBatch)
{
    QTemporaryDir journal;
    TUndoSettings settings;
    settings.Folder = journal.path();
    SetUndoSettings(settings);
    const QString a = Tagged(QStringLiteral("a.mp3"), kWin1251);
    const QString b = Tagged(QStringLiteral("b.mp3"), kKoi8);
    const QByteArray before[] = {ReadFileBytes(a), ReadFileBytes(b)};
    TNullProgress progress;
    const TRecodeResult result = RunRecode(PlanRecode({a, b}), TRecodeOptions{}, progress);
    EXPECT_EQ(result.Written, 2);
    EXPECT_TRUE(result.Errors.isEmpty()) << result.Errors.join(QLatin1Char('\n')).toStdString();
    const QVector<TUndoBatchInfo> batches = ListUndoBatches();
    ASSERT_FALSE(batches.isEmpty());
    EXPECT_EQ(batches[0].Operation, QStringLiteral("Перекодирование тегов"));
    EXPECT_EQ(batches[0].Files, 2);
    EXPECT_EQ(UndoBatch(batches[0].Id).Restored, 2);
    EXPECT_EQ(ReadFileBytes(a), before[0]);
    EXPECT_EQ(ReadFileBytes(b), before[1]);
    SetUndoSettings(TUndoSettings{});
}

TEST_F(Recode, CueSheetReadAndKeptInItsCodePageThenRecoded)
{
    const QString text =
        QStringLiteral("PERFORMER \"Гражданская оборона\"\r\nTITLE \"Всё идёт по плану\"\r\nFILE \"a.wav\" WAVE\r\n"
                       "  TRACK 01 AUDIO\r\n    TITLE \"Всё идёт по плану\"\r\n    INDEX 01 00:00:00\r\n"
                       "  TRACK 02 AUDIO\r\n    TITLE \"Моя оборона\"\r\n    INDEX 01 03:00:00\r\n");
    const QString path = FDir.filePath(QStringLiteral("album.cue"));
    ASSERT_TRUE(WriteFileBytes(path, EncodeCodePage(text, 866)));
    TCueSheet sheet;
    ASSERT_TRUE(sheet.LoadFromFile(path));
    EXPECT_EQ(sheet.CodePage(), 866);
    EXPECT_EQ(sheet.Tracks[1].Title, QStringLiteral("Моя оборона"));
    sheet.Tracks[1].Title = QStringLiteral("Моя оборона (live)");
    ASSERT_TRUE(sheet.SaveToFile());
    EXPECT_TRUE(ReadFileBytes(path).contains(EncodeCodePage(QStringLiteral("Моя оборона (live)"), 866)));

    EXPECT_EQ(CmdRecode({path}), 0);
    const QByteArray recoded = ReadFileBytes(path);
    EXPECT_TRUE(recoded.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(recoded.contains(QStringLiteral("Всё идёт по плану").toUtf8()));
}
