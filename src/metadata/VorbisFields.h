// The song fields in Vorbis comments, shared by the FLAC and Ogg rows (their tag classes read comments
// the same way).
#pragma once

#include "metadata/Song.h"

template <class TCommentTag>
void ReadVorbisCommentFields(TCommentTag& tag, TSong& song)
{
    song.Track = tag.ReadFrameByNameAsText("TRACKNUMBER");
    song.Title = tag.ReadFrameByNameAsText("TITLE");
    song.Artist = tag.ReadFrameByNameAsText("ARTIST");
    song.Album = tag.ReadFrameByNameAsText("ALBUM");
    song.Year = tag.ReadFrameByNameAsText("DATE");
    song.Genre = tag.ReadFrameByNameAsText("GENRE");
    song.Comment = tag.ReadFrameByNameAsText("COMMENT");
    song.Composer = tag.ReadFrameByNameAsText("COMPOSER");
    song.Copyright = tag.ReadFrameByNameAsText("COPYRIGHT");
    song.URL = tag.ReadFrameByNameAsText("URL");
    song.Encoder = tag.ReadFrameByNameAsText("ENCODER");
    song.Lyrics = tag.ReadFrameByNameAsText("LYRICS");
}

// A field's text as a Vorbis comment holds it: lines end in LF there (the editor's memos give CR LF).
inline QString VorbisCommentText(const QString& value)
{
    if (!value.contains(QLatin1Char('\r')))
        return value;
    QString text = value;
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}
