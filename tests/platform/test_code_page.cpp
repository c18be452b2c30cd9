#include "platform/CodePage.h"
#include "support/TestSupport.h"

namespace {

// Each test states the code page it needs; the process default comes from the locale.
class CodePage : public ::testing::Test {
protected:
    void TearDown() override { SetAnsiCodePage(QStringLiteral("1252")); }
};

}   // namespace

TEST_F(CodePage, CyrillicRoundTripIn1251)
{
    ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("windows-1251")));
    EXPECT_EQ(AnsiCodePage(), 1251);
    const QString text = QStringLiteral("Кино — Группа крови, ёЁ №");
    const QByteArray bytes = UnicodeToAnsi(text);
    EXPECT_EQ(bytes.size(), text.size());
    EXPECT_EQ(bytes.left(4), QByteArray("\xCA\xE8\xED\xEE"));   // "Кино"
    EXPECT_EQ(AnsiToUnicode(bytes), text);
}

TEST_F(CodePage, Latin1In1252AndEuroSign)
{
    ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("cp1252")));
    EXPECT_EQ(AnsiToUnicode(QByteArray("Caf\xE9 \x80")), QStringLiteral("Café €"));
    EXPECT_EQ(UnicodeToAnsi(QStringLiteral("Café €")), QByteArray("Caf\xE9 \x80"));
}

TEST_F(CodePage, MissingCharactersBecomeQuestionMarks)
{
    ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("1252")));
    EXPECT_EQ(UnicodeToAnsi(QStringLiteral("Кино")), QByteArray("????"));
    EXPECT_FALSE(IsAnsiRepresentable(QStringLiteral("Кино")));
    EXPECT_TRUE(IsAnsiRepresentable(QStringLiteral("Café")));
}

TEST_F(CodePage, EveryByteSurvivesARoundTrip)
{
    for (const char* cp : {"1251", "1252"}) {
        ASSERT_TRUE(SetAnsiCodePage(QString::fromLatin1(cp)));
        QByteArray all;
        for (int b = 1; b < 256; ++b)
            all.append(char(b));
        EXPECT_EQ(UnicodeToAnsi(AnsiToUnicode(all)), all) << cp;
    }
}

TEST_F(CodePage, UnknownNameChangesNothing)
{
    ASSERT_TRUE(SetAnsiCodePage(QStringLiteral("1251")));
    EXPECT_FALSE(SetAnsiCodePage(QStringLiteral("klingon")));
    EXPECT_FALSE(SetAnsiCodePage(QStringLiteral("99999")));
    EXPECT_EQ(AnsiCodePage(), 1251);
}

TEST(CodePageDefaults, FromLocale)
{
    const struct {
        const char* Locale;
        int CodePage;
    } cases[] = {{"ru_RU.UTF-8", 1251}, {"uk_UA", 1251}, {"be", 1251}, {"bg_BG", 1251},
                 {"en_US.UTF-8", 1252}, {"de_DE", 1252}, {"C", 1252},  {"", 1252}};
    for (const auto& c : cases)
        EXPECT_EQ(DefaultAnsiCodePageForLocale(QString::fromLatin1(c.Locale)), c.CodePage) << c.Locale;
}
