#include "metadata/Song.h"

void ClearSong(TSong& song) { song = TSong(); }

QString NormaliseLineBreaks(QString text)
{
    if (!text.contains(QLatin1Char('\r')))
        return text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    text.replace(QLatin1Char('\r'), QLatin1String("\r\n"));
    return text;
}

void ClearSongs(TSongs& songs) { songs.Reset(); }

void AddSong(const TSong& song, TSongs& songs) { songs.Append(song); }
