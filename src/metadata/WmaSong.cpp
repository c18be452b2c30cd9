// WMA songs: the twelve texts and the stream properties of TWMAFile2.
#include "metadata/WmaSong.h"

#include "formats/wma/WMAFile2.h"
#include "metadata/SongIO.h"
#include "platform/FileEdit.h"

TWMAFile2& SharedWMAFile()
{
    static thread_local TWMAFile2 wma;   // one per thread: several files may be written at once
    return wma;
}

void ReadWMA(const QString& fileName, TSong& song)
{
    TWMAFile2& wma = SharedWMAFile();
    wma.ReadFromFile(fileName);
    song.Track = wma.Track;
    song.Title = wma.Title;
    song.Artist = wma.Artist;
    song.Album = wma.Album;
    song.Year = wma.Year;
    song.Genre = wma.Genre;
    song.Comment = wma.Comment;
    song.Composer = wma.Composer;
    song.Copyright = wma.CopyRight;
    song.URL = wma.Url;
    song.Encoder = wma.Encoder;
    song.Lyrics = wma.Lyrics;

    TSongPerformance& p = song.Performance;
    p.FileSize = wma.FileSize();
    const int64_t seconds = wma.Duration() / 1000;   // WMA lengths are listed in whole seconds
    p.Duration = double(seconds);
    p.BitRateInt = int(wma.BitRate() / 1000);
    p.BitRate = QString::number(p.BitRateInt);
    p.SampleRate = QString::number(wma.SampleRate());
    p.Channel = QString::number(wma.Channels());
}

bool WriteWMA(const QString& fileName, const TSong& song)
{
    SetWMALastError(QString());
    const auto fail = [&](const QString& why) {
        SetLastWriteError(why.isEmpty() ? QString::fromLatin1(WMAMessages[13]) + QStringLiteral(",\r\n\r\n") + fileName
                                        : why);
        return false;
    };
    // Layout, tags and the audio copied behind a grown header all come from this one locked edit.
    TFileEdit edit(fileName);
    if (!OpenWMAEdit(edit))
        return fail(WMALastError());
    TWMAFile2& wma = SharedWMAFile();
    QString why;
    // Texts alone would make an empty or foreign file look like a song.
    if (!wma.ReadFromDevice(edit.Content(), fileName, &why))
        return fail(why);
    wma.Track = song.Track;
    wma.Title = song.Title;
    wma.Artist = song.Artist;
    wma.Album = song.Album;
    wma.Year = song.Year;
    wma.Genre = song.Genre;
    wma.Comment = song.Comment;
    wma.Composer = song.Composer;
    wma.CopyRight = song.Copyright;
    wma.Url = song.URL;
    wma.Encoder = song.Encoder;
    wma.Lyrics = song.Lyrics;
    if (!wma.SaveTagInto(edit))
        return fail(WMALastError());
    if (!edit.Commit())
        return fail(edit.ErrorString());
    return true;
}

void RegisterWmaSong()
{
    TSongFormat format;
    format.Extensions = {QStringLiteral(".wma")};
    format.Read = ReadWMA;
    format.Write = WriteWMA;
    RegisterSongFormat(format);
}
