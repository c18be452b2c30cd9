#include "patterns/Reports.h"

#include "patterns/PatternEngine.h"
#include "platform/AtomicFile.h"
#include "platform/StringFileList.h"
#include "shell/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

namespace {

std::unique_ptr<TIniDocument>& SharedReports()
{
    static std::unique_ptr<TIniDocument> reports;
    return reports;
}

const QString kHeader = QStringLiteral("Header");
const QString kBody = QStringLiteral("Body");
const QString kFooter = QStringLiteral("Footer");

QString ReplaceCount(QString text, int count)
{
    static const QRegularExpression token(QStringLiteral("<count>"), QRegularExpression::CaseInsensitiveOption);
    return text.replace(token, QString::number(count));
}

}   // namespace

TIniDocument& ReportsFile()
{
    if (!SharedReports())
        ReloadReportsFile();
    return *SharedReports();
}

void ReloadReportsFile()
{
    // Without a settings folder the templates live in memory only.
    const QString file = SettingsFolder().isEmpty() ? QString() : SettingsFilePath(QStringLiteral("Reports.ini"));
    SharedReports() = std::make_unique<TIniDocument>(file);
    SharedReports()->Load();
}

bool& ReportTemplatesChanged()
{
    static bool changed = true;
    return changed;
}

QString EncodeReportText(const QString& text)
{
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    t.replace(QLatin1String("\n"), QLatin1String("\\r\\n"));
    return t;
}

QString DecodeReportText(const QString& stored)
{
    QString t = stored;
    return t.replace(QLatin1String("\\r\\n"), QLatin1String("\r\n"));
}

QStringList TReportTemplates::Names() const
{
    QStringList names = Ini().Sections();
    SortFileNames(names);
    return names;
}

bool TReportTemplates::Exists(const QString& name) const { return Ini().SectionExists(name); }

TReportTemplate TReportTemplates::Load(const QString& name) const
{
    return {DecodeReportText(Ini().ReadString(name, kHeader)), DecodeReportText(Ini().ReadString(name, kBody)),
            DecodeReportText(Ini().ReadString(name, kFooter)), IsHtmlReportName(name)};
}

bool TReportTemplates::Flush(QString* error)
{
    ReportTemplatesChanged() = true;
    return Ini().FileName().isEmpty() || Ini().Flush(error);
}

bool TReportTemplates::Add(const QString& name, QString* error)
{
    if (name.trimmed().isEmpty())
        return false;
    if (Exists(name)) {
        if (error)
            *error = ExistsMessage();
        return false;
    }
    return Save(name, {}, error);
}

bool TReportTemplates::Save(const QString& name, const TReportTemplate& report, QString* error)
{
    Ini().WriteString(name, kHeader, EncodeReportText(report.Header));
    Ini().WriteString(name, kBody, EncodeReportText(report.Body));
    Ini().WriteString(name, kFooter, EncodeReportText(report.Footer));
    return Flush(error);
}

bool TReportTemplates::Remove(const QString& name, QString* error)
{
    if (!Exists(name))
        return false;
    Ini().EraseSection(name);
    return Flush(error);
}

bool TReportTemplates::Rename(const QString& oldName, const QString& newName, const TReportTemplate& report,
                              QString* error)
{
    if (newName.trimmed().isEmpty() || newName == oldName)
        return true;
    if (Exists(newName)) {
        if (error)
            *error = ExistsMessage();
        return false;
    }
    Ini().EraseSection(oldName);
    return Save(newName, report, error);
}

bool IsHtmlReportName(const QString& templateName)
{
    const QString ext = ReportFileExtension(templateName);
    return ext == QLatin1String("html") || ext == QLatin1String("htm");
}

bool IsHtmlReportFile(const QString& fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    return ext == QLatin1String("html") || ext == QLatin1String("htm");
}

QString BuildReport(const TReportTemplate& report, const TSongs& songs, const TSongListRows& rows, int* count)
{
    QString (*escape)(const QString&) = nullptr;
    if (report.Html)
        escape = [](const QString& value) { return value.toHtmlEscaped(); };
    ResetPatternCounter();
    TSong summary;
    bool first = true;
    int n = 0;
    QString body;
    for (const TListRow& row : rows) {
        if (!row.Selected || !HasSong(songs, row))
            continue;
        const TSong& song = songs[row.Song];
        if (first) {
            summary.Artist = song.Artist;
            summary.Album = song.Album;
            summary.Year = song.Year;
            summary.Genre = song.Genre;
            first = false;
        }
        for (QString TSong::*field : {&TSong::Artist, &TSong::Album, &TSong::Year, &TSong::Genre})
            if (summary.*field != song.*field)
                (summary.*field).clear();
        summary.Performance.Duration += song.Performance.Duration;
        summary.Performance.FileSize += song.Performance.FileSize;
        body += ExpandPattern(report.Body, song, escape);
        AdvancePatternCounter();
        ++n;
    }
    if (count)
        *count = n;
    return ReplaceCount(ExpandPattern(report.Header, summary, escape), n) + body +
           ReplaceCount(ExpandPattern(report.Footer, summary, escape), n);
}

QString BuildReportForFile(const TReportTemplate& report, const TSongs& songs, const TSongListRows& rows,
                           const QString& reportFile, int* count)
{
    // Paths given relative to where we are now would otherwise be taken as relative to the report.
    TSongs absolute;
    for (const TListRow& row : rows) {
        if (!row.Selected || !HasSong(songs, row))
            continue;
        TSong song = songs[row.Song];
        if (!song.FileName.isEmpty())
            song.FileName = QDir::cleanPath(QFileInfo(song.FileName).absoluteFilePath());
        absolute.Append(song);
    }
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QFileInfo(QFileInfo(reportFile).absoluteFilePath()).absolutePath());
    TReportTemplate kind = report;
    kind.Html = report.Html || IsHtmlReportFile(reportFile);
    QString text = BuildReport(kind, absolute, AllSelected(absolute), count);
    QDir::setCurrent(previous);
    return text;
}

QString ReportFileExtension(const QString& templateName)
{
    const qsizetype open = templateName.lastIndexOf(QLatin1Char('('));
    const qsizetype length = templateName.size() - 1 - (open + 1);
    if (open < 0 || length <= 0)
        return QStringLiteral("txt");
    return templateName.mid(open + 1, length).toLower();
}

QString ReportFileFilter(const QString& templateName)
{
    const QString ext = ReportFileExtension(templateName);
    return QStringLiteral("%1|*.%2").arg(ext.toUpper(), ext);
}

bool SaveReportFile(const QString& fileName, const QString& text, QString* error)
{
    return WriteFileAtomically(fileName, text.toUtf8(), error);
}
