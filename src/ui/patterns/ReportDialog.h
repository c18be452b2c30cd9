// The report designer "Конструктор отчетов" (templates of header, body and footer tried on the selected
// songs, shown as text or as a page), and the browser's menu of templates that saves a report directly.
#pragma once

#include "patterns/Reports.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QGroupBox;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTextBrowser;
class QToolButton;
class TSongListView;

class TReportDialog : public QDialog {
    Q_OBJECT
public:
    // Templates: the template file (the shared "Reports.ini" when null).
    TReportDialog(const TSongs& songs, const TSongListRows& rows, TIniDocument* templates = nullptr,
                  QWidget* parent = nullptr);

    QString TemplateName() const;
    void SelectTemplate(const QString& name);
    // Builds the report of the editors' texts into the result.
    void BuildResult();
    QString ResultText() const;
    void ShowHtml(bool html);

    void AddClick();
    void DeleteClick();
    void SaveClick();
    void RenameClick();
    void ClearClick();
    // "Сохранить в файл": asks for the file and saves the result there.
    void SaveToFileClick();
    // Saves the report to FileName, with song paths relative to its folder; a box says why it failed.
    bool SaveToFile(const QString& fileName);

    // How the target file is chosen (a save dialog; tests replace it). Empty: cancelled.
    inline static std::function<QString(QWidget* parent, const QString& filter, const QString& suffix)> ChooseFile;

    QComboBox* cbTemplates = nullptr;
    QToolButton* tbAdd = nullptr;
    QToolButton* tbDelete = nullptr;
    QToolButton* tbSave = nullptr;
    QToolButton* tbRename = nullptr;
    QToolButton* tbClear = nullptr;
    QPlainTextEdit* mHeader = nullptr;
    QPlainTextEdit* mBody = nullptr;
    QPlainTextEdit* mFooter = nullptr;
    QToolButton* bText = nullptr;
    QToolButton* bHtml = nullptr;
    QPlainTextEdit* mResult = nullptr;
    QTextBrowser* wbResult = nullptr;
    QPushButton* bSaveToFile = nullptr;

private:
    void FillTemplates(const QString& select);
    void LoadSelected();
    void EditorsChanged();
    void ShowTokenMenu(QPlainTextEdit* editor, const QPoint& at, const QStringList& tokens);
    bool AskNewName(QString& name);
    TReportTemplate Editors() const;
    // What the HTML view shows: the report built with escaped values, or the result as the user edited it.
    QString HtmlViewText() const;

    TReportTemplates FTemplates;
    TSongs SongsGlobal;
    TSongListRows FRows;
    QString FBuilt;
    bool ReportSelect = false;
};

// The browser's "Конструктор отчетов" button.
void EditReport(QWidget* parent, TSongListView* list, const TSongs& songs);
// Its drop-down: one entry per template, sorted; choosing one saves that report for the list's selection.
void FillReportMenu(QMenu* menu, TSongListView* list, const TSongs& songs);
// Saves the report of template Name for the selected songs to a file the user chooses.
bool SaveReport(QWidget* parent, TSongListView* list, const TSongs& songs, const QString& name);
