#include "patterns/ReplaceRules.h"

#include "platform/StringFileList.h"
#include "shell/Settings.h"

#include <QDateTime>
#include <QFileInfo>

#include <memory>

namespace {

std::unique_ptr<TIniDocument>& SharedRules()
{
    static std::unique_ptr<TIniDocument> rules;
    return rules;
}

// What the rule file looked like when it was last read or written by us; another change means someone
// edited it outside this run.
struct TFileStamp {
    bool Exists = false;
    QDateTime Modified;
    qint64 Size = 0;
    bool operator==(const TFileStamp&) const = default;
};

TFileStamp& LoadedStamp()
{
    static TFileStamp stamp;
    return stamp;
}

TFileStamp StampOf(const QString& file)
{
    TFileStamp stamp;
    if (file.isEmpty())
        return stamp;
    const QFileInfo info(file);
    stamp.Exists = info.exists();
    if (stamp.Exists) {
        stamp.Modified = info.lastModified();
        stamp.Size = info.size();
    }
    return stamp;
}

const QString kPlaceholder = QStringLiteral("1");

}   // namespace

TIniDocument& ReplaceTextFile()
{
    if (!SharedRules())
        ReloadReplaceTextFile();
    return *SharedRules();
}

void ReloadReplaceTextFile()
{
    // Without a settings folder the rules live in memory only.
    const QString file = SettingsFolder().isEmpty() ? QString() : SettingsFilePath(QStringLiteral("ReplaceText.ini"));
    SharedRules() = std::make_unique<TIniDocument>(file, true, true);
    SharedRules()->Load();
    LoadedStamp() = StampOf(file);
}

bool ReloadReplaceTextFileIfChanged()
{
    if (!SharedRules()) {
        ReloadReplaceTextFile();
        return true;
    }
    const QString file = SettingsFolder().isEmpty() ? QString() : SettingsFilePath(QStringLiteral("ReplaceText.ini"));
    if (file == SharedRules()->FileName() && StampOf(file) == LoadedStamp())
        return false;
    ReloadReplaceTextFile();
    return true;
}

QString UnquoteRuleText(const QString& text)
{
    if (!text.startsWith(QLatin1Char('"')))
        return text;
    QString result;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('"')) {
            result += text.at(i);
        } else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
            result += QLatin1Char('"');
            ++i;
        } else {
            return result;
        }
    }
    return text;   // no closing quote: taken as written
}

QString QuoteRuleText(const QString& text)
{
    const bool needsQuotes = text.isEmpty() || text.trimmed().size() != text.size() ||
                             text.startsWith(QLatin1Char('"')) || text.startsWith(QLatin1Char(';')) ||
                             text.startsWith(QLatin1Char('[')) || text.contains(QLatin1Char('='));
    if (!needsQuotes)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString ApplyRuleSet(const TIniDocument& rules, const QString& text, const QString& setName)
{
    if (!rules.SectionExists(setName))
        return text;
    QString result = text;
    for (const QString& key : rules.Keys(setName)) {
        const QString find = UnquoteRuleText(key);
        if (!find.isEmpty())
            result.replace(find, UnquoteRuleText(rules.ReadString(setName, key)), Qt::CaseSensitive);
    }
    return result;
}

QString ApplyRuleSet(const QString& text, const QString& setName)
{
    return ApplyRuleSet(ReplaceTextFile(), text, setName);
}

QStringList RuleSetNames(const TIniDocument& rules)
{
    QStringList names = rules.Sections();
    SortFileNames(names);
    return names;
}

void TRuleSelection::SetChecked(const QString& set, bool checked)
{
    FChecked.removeAll(set);
    if (checked)
        FChecked << set;
}

QString TRuleSelection::RepText(const QString& text) const
{
    QString result = text;
    for (const QString& set : SetNames())
        if (FChecked.contains(set))
            result = ApplyRuleSet(Rules(), result, set);
    return result;
}

QVector<TRuleRow> TRuleEditor::Rows(const QString& set) const
{
    QVector<TRuleRow> rows;
    for (const QString& key : Rules().Keys(set))
        rows.append({key, Rules().ReadString(set, key)});
    return rows;
}

bool TRuleEditor::Commit(QString* error)
{
    const bool ok = Rules().FileName().isEmpty() || Rules().Flush(error);
    // Our own write is no outside change: the shared document already holds it.
    if (ok && &Rules() == SharedRules().get())
        LoadedStamp() = StampOf(Rules().FileName());
    if (Changed)
        Changed();
    return ok;
}

bool TRuleEditor::AddSet(const QString& name, QString* error)
{
    const QString n = name.trimmed();
    if (n.isEmpty() || Rules().SectionExists(n))
        return false;
    // An empty section comes into being through a placeholder entry.
    Rules().WriteString(n, kPlaceholder, kPlaceholder);
    Rules().DeleteKey(n, kPlaceholder);
    return Commit(error);
}

bool TRuleEditor::DeleteSet(const QString& name, QString* error)
{
    if (!Rules().SectionExists(name))
        return false;
    Rules().EraseSection(name);
    return Commit(error);
}

void TRuleEditor::WriteRows(const QString& set, const QVector<TRuleRow>& rows, QVector<TRuleRow>* dropped)
{
    Rules().WriteString(set, kPlaceholder, kPlaceholder);
    Rules().DeleteKey(set, kPlaceholder);
    for (const TRuleRow& row : rows) {
        const QString key = row.Key.trimmed();
        const QString value = row.Value.trimmed();
        if (key.isEmpty() || value.isEmpty()) {
            if (dropped)
                dropped->append(row);
            continue;
        }
        // Stored in the form that reads back as the same rule: unquoted where that is safe, else quoted
        // (a key starting with ";" would be a comment, one holding "=" would end early).
        Rules().WriteString(set, QuoteRuleText(UnquoteRuleText(key)), QuoteRuleText(UnquoteRuleText(value)));
    }
}

bool TRuleEditor::RenameSet(const QString& oldName, const QString& newName, const QVector<TRuleRow>& rows,
                            QString* error)
{
    const QString n = newName.trimmed();
    if (n.isEmpty() || n == oldName)
        return true;
    if (Rules().SectionExists(n)) {
        if (error)
            *error = QStringLiteral("Имя замены \"%1\" уже существует").arg(n);
        return false;
    }
    Rules().EraseSection(oldName);
    WriteRows(n, rows, nullptr);
    return Commit(error);
}

bool TRuleEditor::DeleteRule(const QString& set, const QString& key, QString* error)
{
    if (!Rules().ValueExists(set, key))
        return false;
    Rules().DeleteKey(set, key);
    return Commit(error);
}

bool TRuleEditor::SaveRows(const QString& set, const QVector<TRuleRow>& rows, QVector<TRuleRow>* dropped,
                           QString* error)
{
    Rules().EraseSection(set);
    WriteRows(set, rows, dropped);
    return Commit(error);
}

QString TRuleEditor::DeleteQuestion(const QString& name)
{
    return QStringLiteral("Вы действительно хотите удалить \"%1\"").arg(name);
}
