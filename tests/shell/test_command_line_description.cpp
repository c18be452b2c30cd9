// A parser's help read back into its parts: what the manual pages and the shell completions are made from.
#include "shell/CommandLineDescription.h"

#include <QCommandLineParser>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

QJsonObject Describe(QCommandLineParser& parser)
{
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")});
    return DescribeHelpText(parser.helpText());
}

}   // namespace

TEST(CommandLineDescription, OptionsValuesArgumentsAndLineBreaks)
{
    const QString longText = QStringLiteral(
        "A description long enough to be wrapped by the parser over several lines of the help, which must come "
        "back as one paragraph with single spaces between its words.");
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("What the command does."));
    parser.addOption({{QStringLiteral("r"), QStringLiteral("recursive")}, QStringLiteral("Subfolders too.")});
    parser.addOption({QStringLiteral("to"), QStringLiteral("Target."), QStringLiteral("FORMAT")});
    parser.addOption({QStringLiteral("long"), longText, QStringLiteral("N")});
    parser.addOption({QStringLiteral("lines"), QStringLiteral("first line\nsecond line")});
    parser.addPositionalArgument(QStringLiteral("ACTION"), QStringLiteral("What to do."),
                                 QStringLiteral("list|get|set"));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Files."), QStringLiteral("[FILE...]"));
    const QJsonObject d = Describe(parser);

    EXPECT_EQ(d[QStringLiteral("Description")].toString(), QStringLiteral("What the command does."));
    const QJsonArray options = d[QStringLiteral("Options")].toArray();
    ASSERT_EQ(options.size(), 5);
    const struct {
        QStringList Names;
        QString Value;
        QString Description;
    } expected[] = {
        {{"r", "recursive"}, "", "Subfolders too."}, {{"to"}, "FORMAT", "Target."},          {{"long"}, "N", longText},
        {{"lines"}, "", "first line\nsecond line"},  {{"h", "help"}, "", "Show this help."},
    };
    for (qsizetype i = 0; i < options.size(); ++i) {
        EXPECT_EQ(options[i][QStringLiteral("Names")].toArray(), QJsonArray::fromStringList(expected[i].Names)) << i;
        EXPECT_EQ(options[i][QStringLiteral("Value")].toString(), expected[i].Value) << i;
        EXPECT_EQ(options[i][QStringLiteral("Description")].toString(), expected[i].Description) << i;
    }
    const QJsonArray arguments = d[QStringLiteral("Arguments")].toArray();
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(arguments[0][QStringLiteral("Name")].toString(), QStringLiteral("ACTION"));
    EXPECT_EQ(arguments[0][QStringLiteral("Syntax")].toString(), QStringLiteral("list|get|set"));
    EXPECT_EQ(arguments[1][QStringLiteral("Syntax")].toString(), QStringLiteral("[FILE...]"));
    EXPECT_EQ(arguments[1][QStringLiteral("Description")].toString(), QStringLiteral("Files."));
}

TEST(CommandLineDescription, HelpOnlyAndNoArguments)
{
    QCommandLineParser parser;
    const QJsonObject d = Describe(parser);
    EXPECT_EQ(d[QStringLiteral("Options")].toArray().size(), 1);
    EXPECT_TRUE(d[QStringLiteral("Arguments")].toArray().isEmpty());
    EXPECT_TRUE(d[QStringLiteral("Description")].toString().isEmpty());
}

TEST(CommandLineDescription, UsageLineNamesTheCommand)
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Files."), QStringLiteral("FILE..."));
    parser.addOption({QStringLiteral("json"), QStringLiteral("JSON.")});
    EXPECT_TRUE(HelpTextNamed(parser, QStringLiteral("lyrevane ls"))
                    .startsWith(QStringLiteral("Usage: lyrevane ls [options] FILE...\n")));
}
