// What the batches of the name tools tell the user when something fails (in Russian), and reports saved
// away from the songs' folder naming the songs relative to the report.
#include "patterns/FailureText.h"
#include "patterns/FolderRenamer.h"
#include "patterns/Reports.h"
#include "patterns/SafeRename.h"
#include "patterns/SongList.h"
#include "patterns/TagGenerator.h"
#include "platform/FileUtils.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

using namespace testing_support;

namespace {

QString Touch(const QTemporaryDir& dir, const QString& name)
{
    QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(name.toUtf8());
    return path;
}

// No Latin word of three letters or more: the reasons were English sentences.
bool ReadsRussian(const QString& text)
{
    return !text.isEmpty() && !text.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}")));
}

}   // namespace

TEST(PatternMessages, RenameFailuresAreRussian)
{
    QTemporaryDir dir;
    const QString a = Touch(dir, QStringLiteral("a.mp3"));
    const QString b = Touch(dir, QStringLiteral("b.mp3"));
    const QString c = Touch(dir, QStringLiteral("c.mp3"));
    Touch(dir, QStringLiteral("taken.mp3"));
    QDir().mkpath(dir.filePath(QStringLiteral("sub")));
    struct TCase {
        const char* Why;
        TRenameJob Job;
    };
    const TCase cases[] = {
        {"a taken name", {a, dir.filePath(QStringLiteral("taken.mp3"))}},
        {"another folder", {b, dir.filePath(QStringLiteral("sub/b.mp3"))}},
        {"an empty name", {c, dir.filePath(QString())}},
    };
    for (const TCase& t : cases) {
        TNullProgress progress;
        const QVector<TRenameOutcome> out = RenameFilesSafely({t.Job}, progress);
        ASSERT_EQ(out.size(), 1);
        EXPECT_EQ(out[0].State, TRenameState::Failed) << t.Why;
        EXPECT_TRUE(ReadsRussian(out[0].Error)) << t.Why << ": " << out[0].Error.toStdString();
        EXPECT_EQ(out[0].FinalPath, t.Job.OldPath) << t.Why;
    }
    TNullProgress progress;
    const QVector<TRenameOutcome> twice =
        RenameFilesSafely({{a, dir.filePath(QStringLiteral("x.mp3"))}, {b, dir.filePath(QStringLiteral("x.mp3"))}},
                          progress);
    EXPECT_EQ(twice[1].Error, QStringLiteral("другой файл получает то же имя"));
}

TEST(PatternMessages, SystemReasonsAreTranslatedAndOthersKept)
{
    EXPECT_EQ(RussianSystemError(QString::fromLocal8Bit(std::strerror(EEXIST))),
              QStringLiteral("Файл с таким именем уже существует"));
    EXPECT_EQ(RussianSystemError(QString::fromLocal8Bit(std::strerror(EACCES))), QStringLiteral("Отказано в доступе"));
    EXPECT_EQ(RussianSystemError(QStringLiteral("disk full")), QStringLiteral("disk full"));
}

TEST(PatternMessages, FolderRenameFailuresAreRussian)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("album")));
    QDir().mkpath(dir.filePath(QStringLiteral("Taken")));
    TIniDocument ini;
    TFolderRenamer renamer(TSong(), ini);
    const QString previous = QDir::currentPath();
    for (const QString& name : {QStringLiteral("Taken"), QStringLiteral("..")}) {
        QString folder = dir.filePath(QStringLiteral("album/"));
        QString error;
        renamer.SetNewName(name);
        EXPECT_FALSE(renamer.Rename(folder, &ini, &error));
        EXPECT_TRUE(error.startsWith(QStringLiteral("Ошибка ")));
        EXPECT_TRUE(ReadsRussian(error)) << error.toStdString();
    }
    QDir::setCurrent(previous);
}

TEST(PatternMessages, TagSaveOfAnUnwritableTypeIsRussian)
{
    QTemporaryDir dir;
    TSongs songs;
    TSong song;
    song.FileName = Touch(dir, QStringLiteral("Ann - One.xyz"));
    songs.Append(song);
    TTagGenerator page;
    page.FileMask = QStringLiteral("<artist> - <title>");
    TNullProgress progress;
    const TBatchResult result = page.Save(songs, AllSelected(songs), progress);
    ASSERT_EQ(result.Failures.size(), 1);
    EXPECT_EQ(result.ErrorText, QStringLiteral("\rAnn - One.xyz"));
    const QString reason = result.Failures[0].mid(song.FileName.size() + 2);
    EXPECT_TRUE(ReadsRussian(reason)) << reason.toStdString();
    EXPECT_EQ(songs[0].Artist, QString());
}

// "music/a.mp3" given from the folder above went into out/list.m3u as "music/a.mp3" instead of "../music/a.mp3".
TEST(PatternMessages, ReportOfRelativeSongPathsNamesThemFromTheReportsFolder)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("music")));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    TSongs songs;
    TSong song;
    song.FileName = QStringLiteral("music/a.mp3");
    songs.Append(song);
    const TReportTemplate report{QString(), QStringLiteral("<filename relative>|"), QString()};
    EXPECT_EQ(BuildReportForFile(report, songs, AllSelected(songs), QStringLiteral("out/list.m3u")),
              QStringLiteral("../music/a.mp3|"));
    EXPECT_EQ(BuildReportForFile(report, songs, AllSelected(songs), dir.filePath(QStringLiteral("list.m3u"))),
              QStringLiteral("music/a.mp3|"));
    // The process stays where it was.
    EXPECT_EQ(QDir::currentPath(), QDir(dir.path()).canonicalPath());
    QDir::setCurrent(previous);
}

// The window shows the file layers' reasons in Russian, the system's reason kept at the end.
TEST(FailureText, ReasonsReadInRussianWithTheSystemReasonKept)
{
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
    const struct {
        QString English;
        QString Russian;
    } cases[] = {
        {QStringLiteral("the file is read-only"), QStringLiteral("файл только для чтения")},
        {QStringLiteral("writing the new file failed: ") + noSpace,
         QStringLiteral("не удалось записать новый файл: На диске нет места")},
        {QStringLiteral("cannot open the file: ") + denied,
         QStringLiteral("не удалось открыть файл: Отказано в доступе")},
        {QStringLiteral("no track 7 in the cue sheet"), QStringLiteral("в cue-файле нет трека 7")},
        {QStringLiteral("no MP4 audio in the file: the movie has no sound track"),
         QStringLiteral("в файле нет звука MP4: в ролике нет звуковой дорожки")},
        {QStringLiteral("writing the file failed: ") + noSpace +
             QStringLiteral("; its new content is kept in /m/a.mp3.tmp and is written into it at the next start of "
                            "the program"),
         QStringLiteral("не удалось записать файл: На диске нет места; его новое содержимое сохранено в /m/a.mp3.tmp и "
                        "будет записано в него при следующем запуске программы")},
        // Unknown texts are kept as they are rather than guessed at.
        {QStringLiteral("something new happened"), QStringLiteral("something new happened")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RussianFailureText(c.English), c.Russian) << c.English.toStdString();
}
