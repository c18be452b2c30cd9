// The song fields of tags that hold named text items (Vorbis comments, APE items): one table of names per
// format, read and written the same way through a small accessor over the format's tag.
#pragma once

#include "metadata/Song.h"
#include "metadata/SongFields.h"

#include <QString>

#include <span>
#include <vector>

// A field and the names it is read from, the first present winning; a write updates each of them the file
// holds, or adds the first when it holds none.
struct TKeyedField {
    QString TSong::*Field;
    const char* Names[3];
};

// A number and its total: "N/M" in the number's item, or the number alone and the total in an item of its own
// (the first of TotalNames present is read).
struct TKeyedNumber {
    QString TSong::*Number;
    QString TSong::*Total;
    const char* NumberName;
    const char* TotalNames[2];
};

struct TKeyedFormat {
    std::span<const TKeyedField> Fields;
    std::span<const TKeyedNumber> Numbers;
    // A file with neither "N/M" nor a total item gets "N/M" (APE); else a total item of its own (Vorbis).
    bool CombinedTotals = false;
};

// The record's fields the format has no name for: the row's Unkept list.
inline std::vector<QString TSong::*> KeyedFieldsUnkept(const TKeyedFormat& format)
{
    std::vector<QString TSong::*> unkept;
    for (const TSongFieldInfo& info : SongFieldTable()) {
        bool kept = false;
        for (const TKeyedField& f : format.Fields)
            kept = kept || f.Field == info.Member;
        for (const TKeyedNumber& n : format.Numbers)
            kept = kept || n.Number == info.Member || n.Total == info.Member;
        if (!kept)
            unkept.push_back(info.Member);
    }
    return unkept;
}

// The accessor TAccess gives, by a name matched ignoring case:
//   bool Has(const char* name) const;
//   QString Text(const char* name) const;            the value the song shows (empty when absent)
//   void Set(const char* name, const QString& text);   the items of Name hold Text alone; empty removes them
//   QString Stored(const QString& value) const;        Value as the tag stores it
//   QStringList Values(const char* name) const;        every value of Name, for a field of several values
//   void SetValues(const char* name, const QStringList& values);   Name holds Values alone; none removes it
namespace keyed_detail {

inline QString CompilationFlag(const QString& value)
{
    return value.isEmpty() || value == QLatin1String("0") ? QString() : QStringLiteral("1");
}

template <class TAccess>
QString FieldText(const TAccess& access, const TKeyedField& field)
{
    for (const char* name : field.Names)
        if (name && access.Has(name)) {
            if (SeveralValuesField(field.Field))
                return JoinFieldValues(access.Values(name));
            const QString text = access.Text(name);
            return field.Field == &TSong::Compilation ? CompilationFlag(text) : text;
        }
    return {};
}

template <class TAccess>
void NumberText(const TAccess& access, const TKeyedNumber& pair, QString& number, QString& total)
{
    total.clear();
    SplitNumberAndTotal(access.Text(pair.NumberName), number, total);
    for (const char* name : pair.TotalNames)
        if (access.Has(name)) {
            total = access.Text(name).trimmed();
            break;
        }
}

}   // namespace keyed_detail

template <class TAccess>
void ReadKeyedFields(const TAccess& access, const TKeyedFormat& format, TSong& song)
{
    for (const TKeyedField& f : format.Fields)
        song.*f.Field = keyed_detail::FieldText(access, f);
    for (const TKeyedNumber& n : format.Numbers)
        keyed_detail::NumberText(access, n, song.*n.Number, song.*n.Total);
}

// Only the fields whose value differs from what the file shows are written: every other item keeps its bytes
// (several values, an odd case of its name, text that is not valid UTF-8).
template <class TAccess>
void WriteKeyedFields(TAccess& access, const TKeyedFormat& format, const TSong& song)
{
    for (const TKeyedField& f : format.Fields) {
        const bool several = SeveralValuesField(f.Field);
        const QStringList values = several ? FieldValues(song.*f.Field) : QStringList();
        QString value = several ? JoinFieldValues(values) : access.Stored(song.*f.Field);
        if (f.Field == &TSong::Compilation)
            value = keyed_detail::CompilationFlag(value);
        if (value == keyed_detail::FieldText(access, f))
            continue;
        const auto set = [&](const char* name) { several ? access.SetValues(name, values) : access.Set(name, value); };
        bool held = false;
        for (const char* name : f.Names)
            if (name && access.Has(name)) {
                set(name);
                held = true;
            }
        if (!held)
            set(f.Names[0]);
    }
    for (const TKeyedNumber& n : format.Numbers) {
        QString oldNumber, oldTotal;
        keyed_detail::NumberText(access, n, oldNumber, oldTotal);
        // A number typed as "N/M" brings its total with it.
        QString number;
        QString total = (song.*n.Total).trimmed();
        SplitNumberAndTotal(song.*n.Number, number, total);
        if (number == oldNumber && total == oldTotal)
            continue;
        std::vector<const char*> totals;
        for (const char* name : n.TotalNames)
            if (access.Has(name))
                totals.push_back(name);
        const bool combined = access.Text(n.NumberName).contains(QLatin1Char('/')) ||
                              (totals.empty() && format.CombinedTotals);
        access.Set(n.NumberName, combined ? JoinNumberAndTotal(number, total) : number);
        for (const char* name : totals)
            access.Set(name, total);
        if (totals.empty() && !combined)
            access.Set(n.TotalNames[0], total);
    }
}
