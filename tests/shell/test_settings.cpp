#include "platform/CodePage.h"
#include "shell/Settings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace testing_support;

namespace {

// A program folder with "default-settings" and an empty user configuration folder.
struct TFirstRun {
    QTemporaryDir Root;
    QString AppData = Root.filePath(QStringLiteral("config"));
    QString App = Root.filePath(QStringLiteral("app"));

    TFirstRun()
    {
        QDir().mkpath(AppData);
        QDir().mkpath(App + QStringLiteral("/default-settings"));
    }
    void Default(const QString& name, const QByteArray& content)
    {
        EXPECT_TRUE(WriteFileBytes(App + QStringLiteral("/default-settings/") + name, content));
    }
    TSettingsEnvironment Environment(const QString& program = QStringLiteral("lyrevane-tagger")) const
    {
        return {AppData, App, program};
    }
    QString Folder() const { return AppData + QStringLiteral("/Lyrevane Tagger"); }
};

}   // namespace

TEST(Settings, FirstRunCopiesDefaultSettingsAndUsesThem)
{
    TFirstRun run;
    run.Default(QStringLiteral("lyrevane-tagger.ini"), "\xEF\xBB\xBF[Main]\nRSymbol=-\n");
    run.Default(QStringLiteral("ReplaceText.ini"), "[Blanks]\n\"  \"=\" \"\n");
    InitConfiguration(run.Environment());
    EXPECT_EQ(SettingsFolder(), run.Folder());
    EXPECT_TRUE(QFileInfo::exists(run.Folder() + QStringLiteral("/ReplaceText.ini")));
    EXPECT_EQ(SettingsIni().ReadString(QStringLiteral("main"), QStringLiteral("rsymbol"), QStringLiteral("_")),
              QStringLiteral("-"));
}

TEST(Settings, ExistingEmptyFolderIsNotFilledAndDefaultsApply)
{
    TFirstRun run;
    run.Default(QStringLiteral("lyrevane-tagger.ini"), "[Main]\nRSymbol=-\n");
    QDir().mkpath(run.Folder());
    InitConfiguration(run.Environment());
    EXPECT_FALSE(QFileInfo::exists(SettingsFileName()));
    EXPECT_EQ(SettingsIni().ReadString(QStringLiteral("Main"), QStringLiteral("RSymbol"), QStringLiteral("_")),
              QStringLiteral("_"));
    EXPECT_EQ(SettingsIni().ReadInteger(QStringLiteral("Main"), QStringLiteral("FrmNmTrk"), 2), 2);
}

TEST(Settings, ChangesReachTheDiskOnlyAtTheEndOfTheRun)
{
    TFirstRun run;
    InitConfiguration(run.Environment());
    SettingsIni().WriteInteger(QStringLiteral("MainForm"), QStringLiteral("State"), 2);
    EXPECT_FALSE(QFileInfo::exists(SettingsFileName()));
    ASSERT_TRUE(FinishConfiguration());
    const QByteArray written = ReadFileBytes(SettingsFileName());
    EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(written.contains("State=2"));
}

TEST(Settings, EndOfRunRecreatesAMissingFolder)
{
    TFirstRun run;
    InitConfiguration(run.Environment());
    QDir(run.Folder()).removeRecursively();
    SettingsIni().WriteString(QStringLiteral("Main"), QStringLiteral("Path"), QStringLiteral("/music"));
    ASSERT_TRUE(FinishConfiguration());
    EXPECT_TRUE(ReadFileBytes(SettingsFileName()).contains("Path=/music"));
}

TEST(Settings, AnotherProgramNameGetsItsOwnFile)
{
    TFirstRun run;
    InitConfiguration(run.Environment());
    SettingsIni().WriteString(QStringLiteral("Main"), QStringLiteral("Path"), QStringLiteral("/a"));
    FinishConfiguration();
    InitConfiguration(run.Environment(QStringLiteral("tagger-copy.exe")));
    EXPECT_EQ(QFileInfo(SettingsFileName()).fileName(), QStringLiteral("tagger-copy.ini"));
    EXPECT_EQ(SettingsIni().ReadString(QStringLiteral("Main"), QStringLiteral("Path")), QString());
}

TEST(Settings, CodePageKeyOverridesTheLocale)
{
    TFirstRun run;
    run.Default(QStringLiteral("lyrevane-tagger.ini"), "[Main]\nCodePage=1251\n");
    InitConfiguration(run.Environment());
    EXPECT_EQ(AnsiCodePage(), 1251);
    SetAnsiCodePage(QStringLiteral("1252"));
}

TEST(Genres, CaseDuplicatesKeepTheFirstAndStaySorted)
{
    TFirstRun run;
    run.Default(QStringLiteral("Genres.txt"), "\xEF\xBB\xBFSynthpop\r\nambient\r\nSYNTHPOP\r\n");
    InitConfiguration(run.Environment());
    EXPECT_EQ(UserGenres().Items(), (QStringList{QStringLiteral("ambient"), QStringLiteral("Synthpop")}));
    EXPECT_FALSE(UserGenres().Add(QStringLiteral("AMBIENT")));
    EXPECT_TRUE(UserGenres().Add(QStringLiteral("Бард")));
    ASSERT_TRUE(FinishConfiguration());
    // Written as UTF-8 with a mark, so the next start cannot read it as 8-bit text.
    InitConfiguration(run.Environment());
    EXPECT_TRUE(UserGenres().Contains(QStringLiteral("бард")));
    EXPECT_EQ(UserGenres().Count(), 3);
}

TEST(Genres, WithoutMarkTheFileIsEightBit)
{
    TFirstRun run;
    run.Default(QStringLiteral("lyrevane-tagger.ini"), "[Main]\nCodePage=1251\n");
    run.Default(QStringLiteral("Genres.txt"), "\xD8\xE0\xED\xF1\xEE\xED\n");   // "Шансон" in 1251
    InitConfiguration(run.Environment());
    EXPECT_EQ(UserGenres().Items(), QStringList{QStringLiteral("Шансон")});
    SetAnsiCodePage(QStringLiteral("1252"));
}

TEST(Genres, MissingFileGivesNoGenres)
{
    TFirstRun run;
    InitConfiguration(run.Environment());
    EXPECT_EQ(UserGenres().Count(), 0);
}
