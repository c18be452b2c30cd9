// Reports built from the selected songs by a template of three patterns (header, body once per song,
// footer), and the templates kept in "Reports.ini". No widget here.
#pragma once

#include "patterns/SongList.h"
#include "platform/IniDocument.h"

#include <QString>
#include <QStringList>

struct TReportTemplate {
    QString Header;
    QString Body;
    QString Footer;
    bool Html = false;   // tag values are HTML-escaped, so that a title "<b>" or "R&B" stays text
};

// An HTML report: a template whose name asks for "html" or "htm" (ReportFileExtension), or a file named so.
bool IsHtmlReportName(const QString& templateName);
bool IsHtmlReportFile(const QString& fileName);

// The process-wide template file, loaded from the settings folder on first use.
TIniDocument& ReportsFile();
void ReloadReportsFile();
// Set whenever templates are added, renamed or deleted: menus of template names must be rebuilt.
bool& ReportTemplatesChanged();

// Line breaks are stored as the four characters \r\n, and turned back into CR LF when loaded.
QString EncodeReportText(const QString& text);
QString DecodeReportText(const QString& stored);

class TReportTemplates {
public:
    explicit TReportTemplates(TIniDocument* ini = nullptr) : FIni(ini) {}

    QStringList Names() const;   // sorted
    bool Exists(const QString& name) const;
    // Missing keys read as empty texts; Html follows the name.
    TReportTemplate Load(const QString& name) const;
    // "Добавить": an empty template; a name in use fails with "Шаблон с таким именем уже существует".
    bool Add(const QString& name, QString* error = nullptr);
    bool Save(const QString& name, const TReportTemplate& report, QString* error = nullptr);
    bool Remove(const QString& name, QString* error = nullptr);
    // An empty or unchanged new name does nothing (true); a name in use fails as Add does.
    bool Rename(const QString& oldName, const QString& newName, const TReportTemplate& report,
                QString* error = nullptr);

    static QString ExistsMessage() { return QStringLiteral("Шаблон с таким именем уже существует"); }

private:
    TIniDocument& Ini() const { return FIni ? *FIni : ReportsFile(); }
    bool Flush(QString* error);

    TIniDocument* FIni;
};

// Header and footer are expanded for a summary song (the fields all selected songs share, total duration
// and size) with "<count>" the number of songs; the body once per selected song, numbering from 1.
QString BuildReport(const TReportTemplate& report, const TSongs& songs, const TSongListRows& rows,
                    int* count = nullptr);
// The report as it is saved to ReportFile: "<filename relative>" gives the songs' paths relative to the
// report's folder, whatever folder the process is in and however the songs' paths were given. A file named
// as HTML gets escaped values whatever the template says.
QString BuildReportForFile(const TReportTemplate& report, const TSongs& songs, const TSongListRows& rows,
                           const QString& reportFile, int* count = nullptr);
// The file type a template's name asks for: the text inside its last brackets, lower case ("html" for
// "Table (html)"), else "txt"; and the save dialog's filter for it ("HTML|*.html").
QString ReportFileExtension(const QString& templateName);
QString ReportFileFilter(const QString& templateName);
// Writes the report as UTF-8 through an atomic replace.
bool SaveReportFile(const QString& fileName, const QString& text, QString* error = nullptr);
