// lyrevane report: builds a report (track list, HTML table, playlist...) of songs from a template.
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "metadata/SongIO.h"
#include "patterns/Reports.h"
#include "platform/FileUtils.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Line breaks typed on the command line: "\n" (or the stored form "\r\n") is one.
QString CommandLineTemplateText(const QString& text)
{
    QString t = DecodeReportText(text);
    return t.replace(QLatin1String("\\n"), QLatin1String("\n"));
}

// Why the song of Path cannot be read, or empty: a report must not list such a file as an empty row.
QString UnreadableReason(const QString& path)
{
    if (!FindSongFormat(path))
        return QStringLiteral("not an audio file this program reads");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the file: ") + file.errorString();
    return QString();
}

}   // namespace

int CmdReport(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("template"), QStringLiteral("A template of Reports.ini."),
                      QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("header"), QStringLiteral("Header pattern (\\n is a line break)."),
                      QStringLiteral("H")});
    parser.addOption({QStringLiteral("body"), QStringLiteral("Pattern repeated for each song."), QStringLiteral("B")});
    parser.addOption({QStringLiteral("footer"), QStringLiteral("Footer pattern."), QStringLiteral("F")});
    parser.addOption({QStringList{QStringLiteral("o"), QStringLiteral("output")},
                      QStringLiteral("Write the report to OUT (replaced whole) instead of printing it."),
                      QStringLiteral("OUT")});
    parser.addOption({QStringLiteral("list"), QStringLiteral("List the template names.")});
    parser.addOption({QStringLiteral("html"),
                      QStringLiteral("Escape tag values for HTML (implied by a template named \"... (html)\" and "
                                     "by an OUT ending in .htm or .html).")});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Audio files, cue sheets and SHEET.cue#N tracks, in report order."),
                                 QStringLiteral("FILE..."));
    int exit = esOk;
    if (!ParseCommandLine(parser, QStringLiteral("report"), QStringLiteral("Build a report of songs from a template."),
                          arguments, exit))
        return exit;
    const auto usage = [](const QString& why) {
        Err() << "lyrevane report: " << why << "\nTry 'lyrevane report --help'.\n";
        Err().flush();
        return int(esUsage);
    };
    const TReportTemplates templates;
    if (parser.isSet(QStringLiteral("list"))) {
        for (const QString& name : templates.Names())
            Out() << name << "\n";
        Out().flush();
        return esOk;
    }
    const bool inline_ = parser.isSet(QStringLiteral("header")) || parser.isSet(QStringLiteral("body")) ||
                         parser.isSet(QStringLiteral("footer"));
    if (parser.isSet(QStringLiteral("template")) == inline_)
        return usage(QStringLiteral("give either --template or --header/--body/--footer"));
    TReportTemplate report;
    if (inline_) {
        report = {CommandLineTemplateText(parser.value(QStringLiteral("header"))),
                  CommandLineTemplateText(parser.value(QStringLiteral("body"))),
                  CommandLineTemplateText(parser.value(QStringLiteral("footer")))};
    } else {
        const QString name = parser.value(QStringLiteral("template"));
        if (!templates.Exists(name))
            return usage(QStringLiteral("no template '%1' in %2").arg(name, ReportsFile().FileName()));
        report = templates.Load(name);
    }
    report.Html = report.Html || parser.isSet(QStringLiteral("html"));
    if (parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("no FILE given"));

    int status = esOk;
    TSongs songs;
    for (const TSongArgument& argument : ExpandSongArguments(parser.positionalArguments())) {
        QString why = argument.Error;
        if (why.isEmpty() && argument.CueTrack == 0)
            why = UnreadableReason(argument.Path);
        if (!why.isEmpty()) {
            Err() << argument.Name() << ": " << why << "\n";
            status = esFailed;
        } else if (argument.CueTrack > 0) {
            songs.Append(argument.Song);
        } else {
            AddFileToSongs(argument.Path, songs);
        }
    }

    const QString output = parser.value(QStringLiteral("output"));
    if (output.isEmpty()) {
        Out() << BuildReport(report, songs, AllSelected(songs));
        Out().flush();
    } else {
        // "<filename relative>" is relative to the report's own folder.
        const QString target = QFileInfo(output).absoluteFilePath();
        const QString text = BuildReportForFile(report, songs, AllSelected(songs), target);
        QString error;
        if (!SaveReportFile(target, text, &error)) {
            Err() << target << ": " << error << "\n";
            status = esFailed;
        }
    }
    Err().flush();
    return status;
}
