#include "platform/IniDocument.h"

#include "platform/AtomicFile.h"

#include <QFile>

namespace {

// The length of the double-quoted text Line starts with (a doubled quote inside stands for one), or 0.
qsizetype QuotedKeyLength(QStringView line)
{
    if (!line.startsWith(QLatin1Char('"')))
        return 0;
    for (qsizetype i = 1; i < line.size(); ++i) {
        if (line.at(i) != QLatin1Char('"'))
            continue;
        if (i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"'))
            ++i;
        else
            return i + 1;
    }
    return 0;
}

bool HasBlankEnd(QStringView text) { return !text.isEmpty() && (text.front().isSpace() || text.back().isSpace()); }

// A value written in quotes to keep the blanks at its ends: the quotes are ours only when the text inside has
// such a blank and no quote of its own.
bool IsQuotedBlankValue(QStringView value)
{
    if (value.size() < 3 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"')))
        return false;
    const QStringView inner = value.sliced(1, value.size() - 2);
    return HasBlankEnd(inner) && !inner.contains(QLatin1Char('"'));
}

}   // namespace

TIniDocument::TIniDocument(const QString& fileName, bool caseSensitive, bool rawValues)
    : FFileName(fileName), FCaseSensitive(caseSensitive), FRawValues(rawValues)
{
}

void TIniDocument::Load()
{
    FSections.clear();
    QFile file(FFileName);
    if (FFileName.isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    SetText(file.readAll());
}

void TIniDocument::SetText(const QByteArray& utf8)
{
    FSections.clear();
    QByteArrayView bytes(utf8);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    const QString text = QString::fromUtf8(bytes);
    TSection* current = nullptr;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.sliced(1, line.size() - 2).trimmed().toString();
            current = FindSection(name);
            if (!current) {
                FSections.append({name, {}});
                current = &FSections.last();
            }
            continue;
        }
        if (!current)
            continue;   // values before the first section belong nowhere
        // A key in double quotes may hold "=" (the replacement rules store such keys so).
        const qsizetype eq = line.indexOf(QLatin1Char('='), QuotedKeyLength(line));
        const QString key = (eq < 0 ? line : line.left(eq)).trimmed().toString();
        QString value = eq < 0 ? QString() : line.sliced(eq + 1).trimmed().toString();
        if (!FRawValues && IsQuotedBlankValue(value))
            value = value.sliced(1, value.size() - 2);
        if (key.isEmpty())
            continue;
        bool replaced = false;
        for (TEntry& e : current->Entries)
            if (QString::compare(e.Key, key, Cs()) == 0) {
                e.Value = value;
                replaced = true;
                break;
            }
        if (!replaced)
            current->Entries.append({key, value});
    }
}

QByteArray TIniDocument::Text() const
{
    QString out;
    bool first = true;
    for (const TSection& s : FSections) {
        if (!first)
            out += QLatin1Char('\n');
        first = false;
        out += QLatin1Char('[') + s.Name + QLatin1String("]\n");
        for (const TEntry& e : s.Entries) {
            // Reading trims a value; quotes keep its blanks (a value that also holds a quote cannot keep them).
            const bool quote = !FRawValues && HasBlankEnd(e.Value) && !e.Value.contains(QLatin1Char('"'));
            out += e.Key + QLatin1Char('=') + (quote ? QLatin1Char('"') + e.Value + QLatin1Char('"') : e.Value) +
                   QLatin1Char('\n');
        }
    }
    return out.toUtf8();
}

bool TIniDocument::Flush(QString* error) const
{
    return WriteFileAtomically(FFileName, QByteArray("\xEF\xBB\xBF") + Text(), error);
}

const TIniDocument::TSection* TIniDocument::FindSection(const QString& name) const
{
    for (const TSection& s : FSections)
        if (QString::compare(s.Name, name, Cs()) == 0)
            return &s;
    return nullptr;
}

TIniDocument::TSection* TIniDocument::FindSection(const QString& name)
{
    return const_cast<TSection*>(std::as_const(*this).FindSection(name));
}

const TIniDocument::TEntry* TIniDocument::FindEntry(const QString& section, const QString& key) const
{
    const TSection* s = FindSection(section);
    if (!s)
        return nullptr;
    for (const TEntry& e : s->Entries)
        if (QString::compare(e.Key, key, Cs()) == 0)
            return &e;
    return nullptr;
}

QString TIniDocument::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const TEntry* e = FindEntry(section, key);
    return e ? e->Value : defaultValue;
}

void TIniDocument::WriteString(const QString& section, const QString& key, const QString& value)
{
    // A value is one line of the file.
    QString clean = value;
    clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    TSection* s = FindSection(section);
    if (!s) {
        FSections.append({section, {}});
        s = &FSections.last();
    }
    for (TEntry& e : s->Entries)
        if (QString::compare(e.Key, key, Cs()) == 0) {
            e.Value = clean;
            return;
        }
    s->Entries.append({key, clean});
}

int TIniDocument::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    const TEntry* e = FindEntry(section, key);
    if (!e)
        return defaultValue;
    bool ok = false;
    const int v = e->Value.toInt(&ok);
    return ok ? v : defaultValue;
}

void TIniDocument::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

bool TIniDocument::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniDocument::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QDate TIniDocument::ReadDate(const QString& section, const QString& key, const QDate& defaultValue) const
{
    const QDate d = QDate::fromString(ReadString(section, key), Qt::ISODate);
    return d.isValid() ? d : defaultValue;
}

void TIniDocument::WriteDate(const QString& section, const QString& key, const QDate& value)
{
    WriteString(section, key, value.toString(Qt::ISODate));
}

bool TIniDocument::SectionExists(const QString& section) const { return FindSection(section) != nullptr; }

bool TIniDocument::ValueExists(const QString& section, const QString& key) const
{
    return FindEntry(section, key) != nullptr;
}

QStringList TIniDocument::Sections() const
{
    QStringList names;
    for (const TSection& s : FSections)
        names << s.Name;
    return names;
}

QStringList TIniDocument::Keys(const QString& section) const
{
    QStringList keys;
    if (const TSection* s = FindSection(section))
        for (const TEntry& e : s->Entries)
            keys << e.Key;
    return keys;
}

void TIniDocument::DeleteKey(const QString& section, const QString& key)
{
    if (TSection* s = FindSection(section))
        s->Entries.removeIf([&](const TEntry& e) { return QString::compare(e.Key, key, Cs()) == 0; });
}

void TIniDocument::EraseSection(const QString& section)
{
    FSections.removeIf([&](const TSection& s) { return QString::compare(s.Name, section, Cs()) == 0; });
}

void TIniDocument::Clear() { FSections.clear(); }
