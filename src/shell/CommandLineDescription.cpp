#include "shell/CommandLineDescription.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QStringList>

namespace {

// QCommandLineParser wraps every description at this column.
constexpr qsizetype kHelpWidth = 79;

struct TEntry {
    QString Names;
    QString Description;
    qsizetype LastLine = 0;   // length of the description's last line as printed
};

// The entries of one section ("Options:" or "Arguments:"), from Begin to the first empty line.
QVector<TEntry> ReadSection(const QStringList& lines, qsizetype begin, qsizetype column)
{
    QVector<TEntry> entries;
    const qsizetype width = kHelpWidth - column;
    for (qsizetype i = begin; i < lines.size() && !lines[i].isEmpty(); ++i) {
        const QString& line = lines[i];
        const QString names = line.left(column).trimmed();
        const QString text = line.mid(column).trimmed();
        if (!names.isEmpty() || entries.isEmpty()) {
            entries.append({names, text, text.size()});
            continue;
        }
        TEntry& entry = entries.last();
        // The parser breaks a line only where the next word would not fit: a shorter line ended in the text.
        const qsizetype word = text.indexOf(QLatin1Char(' ')) < 0 ? text.size() : text.indexOf(QLatin1Char(' '));
        const bool forced = entry.LastLine + 1 + word < width - 1;
        entry.Description += (forced ? QLatin1Char('\n') : QLatin1Char(' ')) + text;
        entry.LastLine = text.size();
    }
    return entries;
}

QJsonObject DescribeOption(const TEntry& entry)
{
    QString names = entry.Names;
    QString value;
    const qsizetype open = names.indexOf(QLatin1String(" <"));
    if (open >= 0 && names.endsWith(QLatin1Char('>'))) {
        value = names.mid(open + 2, names.size() - open - 3);
        names.truncate(open);
    }
    QJsonArray list;
    for (QString name : names.split(QLatin1String(", "), Qt::SkipEmptyParts)) {
        while (name.startsWith(QLatin1Char('-')))
            name.remove(0, 1);
        list.append(name);
    }
    return {{QStringLiteral("Names"), list},
            {QStringLiteral("Value"), value},
            {QStringLiteral("Description"), entry.Description}};
}

}   // namespace

QJsonObject DescribeHelpText(const QString& helpText)
{
    const QStringList lines = helpText.split(QLatin1Char('\n'));
    qsizetype options = -1;
    qsizetype arguments = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines[i - 1].isEmpty())
            continue;
        if (lines[i] == QLatin1String("Options:") && options < 0)
            options = i;
        else if (lines[i] == QLatin1String("Arguments:"))
            arguments = i;
    }
    const qsizetype descriptionEnd = options >= 0 ? options - 1 : arguments >= 0 ? arguments - 1 : lines.size();
    QString description = lines.mid(1, descriptionEnd - 1).join(QLatin1Char('\n')).trimmed();

    // Every entry's text starts in one column: where the text of "-h, --help" starts.
    qsizetype column = -1;
    const QString help = QStringLiteral("  -h, --help ");
    for (const QString& line : lines)
        if (line.startsWith(help)) {
            column = help.size();
            while (column < line.size() && line[column] == QLatin1Char(' '))
                ++column;
            break;
        }

    QJsonArray optionList;
    QJsonArray argumentList;
    if (column > 0) {
        if (options >= 0)
            for (const TEntry& e : ReadSection(lines, options + 1, column))
                optionList.append(DescribeOption(e));
        if (arguments >= 0) {
            const QVector<TEntry> entries = ReadSection(lines, arguments + 1, column);
            // The usage line lists each argument's syntax after "[options]", in the same order.
            QString usage = lines.value(0);
            const qsizetype marker = usage.indexOf(QLatin1String(" [options]"));
            usage = marker >= 0 ? usage.mid(marker + 10) : QString();
            const QStringList syntax = usage.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (qsizetype i = 0; i < entries.size(); ++i)
                argumentList.append(QJsonObject{{QStringLiteral("Name"), entries[i].Names},
                                                {QStringLiteral("Syntax"),
                                                 syntax.size() == entries.size() ? syntax[i] : entries[i].Names},
                                                {QStringLiteral("Description"), entries[i].Description}});
        }
    }
    return {{QStringLiteral("Description"), description},
            {QStringLiteral("Options"), optionList},
            {QStringLiteral("Arguments"), argumentList}};
}

QString HelpTextNamed(const QCommandLineParser& parser, const QString& usageName)
{
    QString text = parser.helpText();
    const QString program = QCoreApplication::instance() ? QCoreApplication::arguments().value(0)
                                                         : QStringLiteral("<executable_name>");
    const QString usage = QStringLiteral("Usage: ") + program;
    if (text.startsWith(usage))
        text.replace(0, usage.size(), QStringLiteral("Usage: ") + usageName);
    return text;
}
