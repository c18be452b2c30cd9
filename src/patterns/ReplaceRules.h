// Named sets of text replacements kept in "ReplaceText.ini": applying them, the rule-set panel of the
// name pages, and the logic of the rule editor.
#pragma once

#include "platform/IniDocument.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// The process-wide rule file, loaded from the settings folder on first use with case-sensitive names and
// raw values (a rule quotes its own texts).
TIniDocument& ReplaceTextFile();
// Reads the rule file again (after the settings folder changed, or in tests).
void ReloadReplaceTextFile();
// Reads the rule file again when it was changed on disk since it was read or written here (an editor
// outside the program); true when it was reread.
bool ReloadReplaceTextFileIfChanged();

// A key or value as the rule applies it: a leading double quote starts a quoted text up to the matching
// quote (a doubled quote stands for one) and the rest is dropped; anything else is taken whole.
QString UnquoteRuleText(const QString& text);
// The stored form of a text that must keep leading or trailing blanks, be empty, start with a quote, ";"
// or "[", or hold "="; other texts are stored as they are.
QString QuoteRuleText(const QString& text);

// Applies every rule of the set in stored order, case-sensitively; unknown sets change nothing.
QString ApplyRuleSet(const TIniDocument& rules, const QString& text, const QString& setName);
QString ApplyRuleSet(const QString& text, const QString& setName);
// The set names, sorted as the lists show them.
QStringList RuleSetNames(const TIniDocument& rules);

// The rule-set and case panel of the name pages: which sets are ticked, and the case mode.
class TRuleSelection {
public:
    explicit TRuleSelection(const TIniDocument* rules = nullptr) : FRules(rules) {}

    QStringList SetNames() const { return RuleSetNames(Rules()); }
    void SetChecked(const QString& set, bool checked);
    void UncheckAll() { FChecked.clear(); }
    bool IsChecked(const QString& set) const { return FChecked.contains(set); }
    const QStringList& Checked() const { return FChecked; }
    int CaseMode() const { return FCaseMode; }
    void SetCaseMode(int mode) { FCaseMode = mode; }

    // Applies every ticked set that still exists, in the list's sorted order.
    QString RepText(const QString& text) const;

private:
    const TIniDocument& Rules() const { return FRules ? *FRules : ReplaceTextFile(); }

    const TIniDocument* FRules;
    QStringList FChecked;
    int FCaseMode = 0;
};

// One row of the rule editor's grid, as stored (quotes included).
struct TRuleRow {
    QString Key;
    QString Value;
    bool operator==(const TRuleRow&) const = default;
};

// The rule editor without its window: every change is written to the file at once and announced through
// Changed (the pages then reload their set lists).
class TRuleEditor {
public:
    explicit TRuleEditor(TIniDocument* rules = nullptr) : FRules(rules) {}

    std::function<void()> Changed;

    QStringList Sets() const { return RuleSetNames(Rules()); }
    QVector<TRuleRow> Rows(const QString& set) const;

    // A new empty set; false for a blank name or one already there.
    bool AddSet(const QString& name, QString* error = nullptr);
    bool DeleteSet(const QString& name, QString* error = nullptr);
    // Stores Rows under the new name in place of the old set. An empty or unchanged name does nothing
    // (true); a name in use fails with `Имя замены "%s" уже существует`.
    bool RenameSet(const QString& oldName, const QString& newName, const QVector<TRuleRow>& rows,
                   QString* error = nullptr);
    bool DeleteRule(const QString& set, const QString& key, QString* error = nullptr);
    // Replaces the set by the rows whose trimmed key and value are both non-empty; Dropped lists the others.
    // Each side is stored in the form that reads back as the same text (QuoteRuleText of its meaning).
    bool SaveRows(const QString& set, const QVector<TRuleRow>& rows, QVector<TRuleRow>* dropped = nullptr,
                  QString* error = nullptr);

    static QString DeleteQuestion(const QString& name);

private:
    TIniDocument& Rules() const { return FRules ? *FRules : ReplaceTextFile(); }
    bool Commit(QString* error);
    void WriteRows(const QString& set, const QVector<TRuleRow>& rows, QVector<TRuleRow>* dropped);

    TIniDocument* FRules;
};
