#include "metadata/Song.h"

#include "metadata/SongFields.h"
#include "platform/FileUtils.h"

bool SongFieldStored(const QString& fileName, QString TSong::*field, bool cueTrack)
{
    if (field == &TSong::Lang)
        return false;
    const bool apeOnly = field == &TSong::Band || field == &TSong::Publisher;
    if (cueTrack)
        return !apeOnly && field != &TSong::Track;
    if (!apeOnly)
        return true;
    return LowerExtension(fileName) == QLatin1String(".ape");
}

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
