// An INI document held in memory: loaded whole, read and written in memory, written back only by Flush.
// Used for the settings file, "ReplaceText.ini" and "Reports.ini".
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

class TIniDocument {
public:
    // Names match without regard to case unless CaseSensitive (the replacement rules need exact keys).
    // A value with blanks at an end is written in double quotes, which reading removes again, unless
    // RawValues: then values are kept as written between "=" and the line end, trimmed (the replacement
    // rules quote their own texts).
    explicit TIniDocument(const QString& fileName = QString(), bool caseSensitive = false, bool rawValues = false);

    // Reads FileName; a missing or unreadable file gives an empty document.
    void Load();
    // Parses Text (UTF-8, an optional byte-order mark) as the whole document.
    void SetText(const QByteArray& utf8);
    // The document as UTF-8 text without byte-order mark.
    QByteArray Text() const;
    // Writes the document to FileName as UTF-8 with a byte-order mark, through an atomic replace.
    bool Flush(QString* error = nullptr) const;

    const QString& FileName() const { return FFileName; }
    void SetFileName(const QString& fileName) { FFileName = fileName; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    void WriteString(const QString& section, const QString& key, const QString& value);
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    void WriteInteger(const QString& section, const QString& key, int value);
    // "1"/"0"; any non-zero integer reads as true.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
    void WriteBool(const QString& section, const QString& key, bool value);
    // Dates are stored as yyyy-MM-dd; an empty or unreadable value reads as the default.
    QDate ReadDate(const QString& section, const QString& key, const QDate& defaultValue) const;
    void WriteDate(const QString& section, const QString& key, const QDate& value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList Sections() const;
    QStringList Keys(const QString& section) const;
    void DeleteKey(const QString& section, const QString& key);
    void EraseSection(const QString& section);
    void Clear();

private:
    struct TEntry {
        QString Key;
        QString Value;
    };
    struct TSection {
        QString Name;
        QVector<TEntry> Entries;
    };

    Qt::CaseSensitivity Cs() const { return FCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive; }
    const TSection* FindSection(const QString& name) const;
    TSection* FindSection(const QString& name);
    const TEntry* FindEntry(const QString& section, const QString& key) const;

    QString FFileName;
    bool FCaseSensitive;
    bool FRawValues;
    QVector<TSection> FSections;
};
