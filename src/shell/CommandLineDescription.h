// A parser's help text read back into its parts, so that the manual pages and the shell completions are made
// from the very parsers the programs use.
#pragma once

#include <QCommandLineParser>
#include <QJsonObject>
#include <QString>

// Reads the text QCommandLineParser::helpText() gives back into {"Description", "Options": [{"Names", "Value",
// "Description"}], "Arguments": [{"Name", "Syntax", "Description"}]}. Names come without dashes; Value is the
// option's value name ("" for a switch). Lines the parser wrapped are joined with spaces, lines its text broke
// keep their break.
QJsonObject DescribeHelpText(const QString& helpText);

// The parser's help with the usage line naming UsageName ("lyrevane album search") instead of the path the
// program was started by.
QString HelpTextNamed(const QCommandLineParser& parser, const QString& usageName);
