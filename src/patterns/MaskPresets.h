// The stored masks every mask box offers: one comma-separated list in the settings file ("Main"/"Masks"),
// shared by the pages that fill tags from names, rename files and rename folders.
#pragma once

#include "platform/IniDocument.h"

#include <QString>
#include <QStringList>

// Items joined by commas; an item holding a blank, comma or double quote is quoted, inner quotes doubled.
QString JoinCommaText(const QStringList& items);
QStringList SplitCommaText(const QString& text);

class TMaskPresets {
public:
    // Reads and writes the list in Ini (the settings document when null).
    explicit TMaskPresets(TIniDocument* ini = nullptr) : FIni(ini) {}

    // Sorted, as the mask boxes show them; read afresh on every call.
    QStringList Items() const;
    // Adds Mask when it is not there yet and writes the list back; false for a blank mask.
    bool Save(const QString& mask);
    // Removes Mask when present and writes the list back.
    bool Remove(const QString& mask);

private:
    TIniDocument& Ini() const;
    void Store(const QStringList& items);

    TIniDocument* FIni;
};

// Whether the mask box's "Сохранить", "Удалить" and "Очистить" are offered for this text.
inline bool MaskButtonsEnabled(const QString& text) { return !text.trimmed().isEmpty(); }
