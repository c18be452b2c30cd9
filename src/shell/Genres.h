// The user's own genres: sorted without regard to case, a name that differs only in case is not added twice.
#pragma once

#include <QString>
#include <QStringList>

class TGenreList {
public:
    // False when an equal name (ignoring case) is already there.
    bool Add(const QString& genre);
    bool Contains(const QString& genre) const;
    void Clear() { FItems.clear(); }
    const QStringList& Items() const { return FItems; }
    int Count() const { return int(FItems.size()); }

    // One genre per line; encoding from a byte-order mark, else the 8-bit code page. The first of two
    // lines that differ only in case stays.
    void LoadFromFile(const QString& fileName);
    // UTF-8 with byte-order mark (so a later load cannot mistake it for 8-bit text), one genre per line.
    bool SaveToFile(const QString& fileName) const;

private:
    qsizetype LowerBound(const QString& genre) const;
    QStringList FItems;
};
