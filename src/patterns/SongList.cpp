#include "patterns/SongList.h"

#include "patterns/PatternEngine.h"
#include "platform/CodePage.h"
#include "platform/FileEdit.h"

#include <QFile>
#include <QStringDecoder>

TSongListRows RowsForSongs(const TSongs& songs, const QVector<int>& selected)
{
    TSongListRows rows;
    for (int i = 0; i < songs.Count(); ++i)
        rows.append({i, selected.contains(i)});
    return rows;
}

TSongListRows AllSelected(const TSongs& songs)
{
    TSongListRows rows;
    for (int i = 0; i < songs.Count(); ++i)
        rows.append({i, true});
    return rows;
}

bool HasSong(const TSongs& songs, const TListRow& row) { return row.Song >= 0 && row.Song < songs.Count(); }

bool LoadTextLines(const QString& fileName, QStringList& lines, QString* error)
{
    QFile file(fileName);
    if (!OpenRegularFile(file, error))
        return false;
    const QByteArray bytes = file.readAll();
    QString text;
    if (const auto bomEncoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bomEncoding);
        text = decoder(bytes);
    } else {
        QStringDecoder utf8(QStringConverter::Utf8);
        text = utf8(bytes);
        if (utf8.hasError())
            text = AnsiToUnicode(bytes);
    }
    lines = SplitTextLines(text);
    return true;
}
