#include "platform/IniDocument.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

using namespace testing_support;

TEST(IniDocument, NamesMatchWithoutCaseAndValuesKeepTheirForms)
{
    TIniDocument ini;
    ini.SetText("\xEF\xBB\xBF[Main]\r\nPath=/music/Рок\r\nGenreSave=5\r\nFrmNmTrk=abc\r\n[MainForm]\nState=2\n");
    EXPECT_EQ(ini.ReadString(QStringLiteral("MAIN"), QStringLiteral("path")), QStringLiteral("/music/Рок"));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("main"), QStringLiteral("GenreSave"), false));   // any non-zero
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("FrmNmTrk"), 2), 2);    // unreadable
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("mainform"), QStringLiteral("STATE"), 0), 2);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Missing"), QStringLiteral("d")),
              QStringLiteral("d"));
    ini.WriteString(QStringLiteral("main"), QStringLiteral("PATH"), QStringLiteral("/other"));
    EXPECT_EQ(ini.Keys(QStringLiteral("Main")).count(), 3);   // replaced, not added
    EXPECT_EQ(ini.ReadString(QStringLiteral("Main"), QStringLiteral("Path")), QStringLiteral("/other"));
}

TEST(IniDocument, DatesReadDefaultWhenUnreadable)
{
    TIniDocument ini;
    const QDate fallback(2026, 12, 6);
    EXPECT_EQ(ini.ReadDate(QStringLiteral("Update"), QStringLiteral("LastCheck"), fallback), fallback);
    ini.WriteString(QStringLiteral("Update"), QStringLiteral("LastCheck"), QStringLiteral("yesterday"));
    EXPECT_EQ(ini.ReadDate(QStringLiteral("Update"), QStringLiteral("LastCheck"), fallback), fallback);
    ini.WriteDate(QStringLiteral("Update"), QStringLiteral("LastCheck"), QDate(2026, 1, 31));
    EXPECT_EQ(ini.ReadDate(QStringLiteral("Update"), QStringLiteral("LastCheck"), fallback), QDate(2026, 1, 31));
}

TEST(IniDocument, CaseSensitiveDocumentKeepsKeysApart)
{
    TIniDocument rules(QString(), true);
    rules.SetText("[Set]\nFeat=ft\nfeat=ft.\n");
    EXPECT_EQ(rules.Keys(QStringLiteral("Set")), (QStringList{QStringLiteral("Feat"), QStringLiteral("feat")}));
    EXPECT_FALSE(rules.SectionExists(QStringLiteral("set")));
}

TEST(IniDocument, QuotedKeyMayHoldTheEqualsSign)
{
    TIniDocument rules(QString(), true);
    rules.SetText("[Set]\n\"a=b\"=c=d\n\"x\"\"=\"=y\n\"open=z\n");
    EXPECT_EQ(rules.Keys(QStringLiteral("Set")),
              (QStringList{QStringLiteral("\"a=b\""), QStringLiteral("\"x\"\"=\""), QStringLiteral("\"open")}));
    EXPECT_EQ(rules.ReadString(QStringLiteral("Set"), QStringLiteral("\"a=b\"")), QStringLiteral("c=d"));
    EXPECT_EQ(rules.ReadString(QStringLiteral("Set"), QStringLiteral("\"x\"\"=\"")), QStringLiteral("y"));
    EXPECT_EQ(rules.ReadString(QStringLiteral("Set"), QStringLiteral("\"open")), QStringLiteral("z"));   // never closed
}

// A value with a blank at an end ("Main"/"RSymbol" = " ", a folder name ending in a blank) came back trimmed.
TEST(IniDocument, ValuesKeepTheBlanksAtTheirEnds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    const QStringList values = {QStringLiteral(" "),
                                QStringLiteral("/music/Live "),
                                QStringLiteral("  <title>"),
                                QStringLiteral("\"<a> - <b>\",x"),
                                QStringLiteral(" say \"hi\" "),
                                QStringLiteral("plain")};
    TIniDocument ini(path);
    for (int i = 0; i < values.size(); ++i)
        ini.WriteString(QStringLiteral("Main"), QStringLiteral("K%1").arg(i), values[i]);
    ASSERT_TRUE(ini.Flush());
    TIniDocument reread(path);
    reread.Load();
    // A value with both blanks and quotes of its own cannot keep the blanks: it reads as before, trimmed.
    const QStringList expected = {values[0], values[1], values[2], values[3], QStringLiteral("say \"hi\""), values[5]};
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(reread.ReadString(QStringLiteral("Main"), QStringLiteral("K%1").arg(i)), expected[i]) << i;
    // Raw values (the replacement rules) are kept as written, quotes and all.
    TIniDocument raw(QString(), true, true);
    raw.SetText("[Set]\n_=\" \"\n");
    EXPECT_EQ(raw.ReadString(QStringLiteral("Set"), QStringLiteral("_")), QStringLiteral("\" \""));
    raw.WriteString(QStringLiteral("Set"), QStringLiteral("x"), QStringLiteral(" y "));
    EXPECT_TRUE(raw.Text().contains("\nx= y \n"));
}

TEST(IniDocument, FlushWritesUtf8WithMarkAndReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lyrevane-tagger.ini"));
    TIniDocument ini(path);
    ini.Load();   // missing file: empty document
    EXPECT_TRUE(ini.Sections().isEmpty());
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("RSymbol"), QStringLiteral("_"));
    ini.WriteString(QStringLiteral("Main"), QStringLiteral("Masks"), QStringLiteral("\"%artist% - %title%\",x"));
    ini.WriteBool(QStringLiteral("Update"), QStringLiteral("New"), true);
    ini.WriteString(QStringLiteral("VK"), QStringLiteral("Note"), QStringLiteral("two\nlines"));
    EXPECT_FALSE(QFile::exists(path));   // nothing reaches the disk before Flush
    ASSERT_TRUE(ini.Flush());
    const QByteArray bytes = ReadFileBytes(path);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF[Main]\n"));
    TIniDocument again(path);
    again.Load();
    EXPECT_EQ(again.ReadString(QStringLiteral("main"), QStringLiteral("masks")),
              QStringLiteral("\"%artist% - %title%\",x"));
    EXPECT_EQ(again.ReadString(QStringLiteral("Update"), QStringLiteral("New")), QStringLiteral("1"));
    EXPECT_EQ(again.ReadString(QStringLiteral("VK"), QStringLiteral("Note")), QStringLiteral("two lines"));
}

TEST(IniDocument, EmptySectionSurvivesAndErasing)
{
    TIniDocument ini(QString(), true);
    ini.WriteString(QStringLiteral("New"), QStringLiteral("1"), QStringLiteral("x"));
    ini.DeleteKey(QStringLiteral("New"), QStringLiteral("1"));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("New")));
    EXPECT_TRUE(ini.Text().contains("[New]"));
    ini.EraseSection(QStringLiteral("New"));
    EXPECT_TRUE(ini.Sections().isEmpty());
}

TEST(IniDocument, GarbageGivesAnEmptyOrPartialDocumentNeverACrash)
{
    TIniDocument ini;
    QByteArray garbage("\x00\xFF", 2);
    garbage += "[\n=\n[]\n]x=1\nkey without section\n[S]\n=novalue\nk";
    ini.SetText(garbage);
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k")), QString());
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("S"), QStringLiteral("k")));
}
