// The rule-set and case panel of the name pages: which replacement sets apply, in what letter case, and
// the way into the rule editor. It follows every change of the rule sets at once.
#pragma once

#include "patterns/ReplaceRules.h"

#include <QWidget>

class QButtonGroup;
class QListWidget;
class QPushButton;
class QRadioButton;

class TRegRepPanel : public QWidget {
    Q_OBJECT
public:
    // Selection is the page's state the panel shows and changes; it outlives the panel.
    explicit TRegRepPanel(TRuleSelection* selection, QWidget* parent = nullptr);

    // Reloads the set names; ticks of sets that still exist stay.
    void UpdateReplaceText();
    QString RepText(const QString& text) const { return FSelection->RepText(text); }
    int CaseMode() const { return FSelection->CaseMode(); }
    void SetCaseMode(int mode);
    void SetChecked(const QString& set, bool checked);
    void UncheckAll();
    // Opens the rule editor on the selected set.
    void EditorClick();

    QListWidget* lbSets = nullptr;
    QPushButton* bEditor = nullptr;
    QPushButton* bUncheck = nullptr;
    QList<QRadioButton*> CaseButtons;   // by case mode 0..4

Q_SIGNALS:
    // A tick, the case, the uncheck button or the rule editor changed something: the page recomputes.
    void Changed();

private:
    TRuleSelection* FSelection;
    QButtonGroup* FCase = nullptr;
    bool FFilling = false;
};
