// The replacement-rule editor window, and the one notice every rule list of the window listens to when
// the rule sets change (the pages' rule panels, the text menu of the tag fields).
#pragma once

#include "patterns/ReplaceRules.h"

#include <QDialog>

class QGroupBox;
class QListWidget;
class QPushButton;
class QTableWidget;

class TRulesNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Rereads the rule file when it was edited outside the program and announces it.
    void CheckFile();
Q_SIGNALS:
    void Changed();
};
TRulesNotifier* RulesNotifier();

class TReplaceTextDialog : public QDialog {
    Q_OBJECT
public:
    // Rules: the rule file (the shared one when null).
    explicit TReplaceTextDialog(QWidget* parent = nullptr, TIniDocument* rules = nullptr);

    // Shows the editor modally with the set Preselect selected (none when empty or unknown).
    int FormShowModal(const QString& preselect);
    void SelectSet(const QString& name);
    QString SelectedSet() const;
    // The grid as shown.
    QVector<TRuleRow> GridRows() const;

    void AddSetClick();
    void DeleteSetClick();
    void RenameSetClick();
    void AddRowClick();
    void DeleteRowClick();
    void SaveRowsClick();

    QListWidget* lbSets = nullptr;
    QTableWidget* Grid = nullptr;
    QPushButton* bAddSet = nullptr;
    QPushButton* bDeleteSet = nullptr;
    QPushButton* bRenameSet = nullptr;
    QPushButton* bAddRow = nullptr;
    QPushButton* bDeleteRow = nullptr;
    QPushButton* bSaveRows = nullptr;

private:
    void FillSets(const QString& select);
    void FillGrid();
    void UpdateButtons();
    void ShowError(const QString& error);

    TRuleEditor FEditor;
};

// "Редактор" of the text menu and of the rule panels.
void ShowReplaceTextEditor(QWidget* parent, const QString& preselect = QString());
