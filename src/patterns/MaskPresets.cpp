#include "patterns/MaskPresets.h"

#include "platform/StringFileList.h"
#include "shell/Settings.h"

namespace {

const QString kSection = QStringLiteral("Main");
const QString kKey = QStringLiteral("Masks");

}   // namespace

QString JoinCommaText(const QStringList& items)
{
    QStringList parts;
    for (const QString& item : items) {
        if (item.contains(QLatin1Char(' ')) || item.contains(QLatin1Char(',')) || item.contains(QLatin1Char('"'))) {
            QString quoted = item;
            quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
            parts << QLatin1Char('"') + quoted + QLatin1Char('"');
        } else {
            parts << item;
        }
    }
    return parts.join(QLatin1Char(','));
}

QStringList SplitCommaText(const QString& text)
{
    QStringList items;
    if (text.isEmpty())
        return items;
    qsizetype i = 0;
    const qsizetype n = text.size();
    for (;;) {
        QString item;
        if (i < n && text.at(i) == QLatin1Char('"')) {
            for (++i; i < n; ++i) {
                if (text.at(i) != QLatin1Char('"')) {
                    item += text.at(i);
                } else if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    item += QLatin1Char('"');
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        }
        // Text after a closing quote, or an unquoted item, runs to the next comma.
        while (i < n && text.at(i) != QLatin1Char(','))
            item += text.at(i++);
        items << item;
        if (i >= n)
            break;
        ++i;
    }
    return items;
}

TIniDocument& TMaskPresets::Ini() const { return FIni ? *FIni : SettingsIni(); }

QStringList TMaskPresets::Items() const
{
    QStringList items;
    for (const QString& item : SplitCommaText(Ini().ReadString(kSection, kKey)))
        if (!item.isEmpty() && !items.contains(item))
            items << item;
    SortFileNames(items);
    return items;
}

bool TMaskPresets::Save(const QString& mask)
{
    if (mask.trimmed().isEmpty())
        return false;
    QStringList items = Items();
    if (!items.contains(mask)) {
        items << mask;
        SortFileNames(items);
        Store(items);
    }
    return true;
}

bool TMaskPresets::Remove(const QString& mask)
{
    QStringList items = Items();
    if (!items.removeAll(mask))
        return false;
    Store(items);
    return true;
}

void TMaskPresets::Store(const QStringList& items) { Ini().WriteString(kSection, kKey, JoinCommaText(items)); }
