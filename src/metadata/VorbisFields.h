// The song fields in Vorbis comments, shared by the FLAC and Ogg rows: one table of comment names, read and
// written the same way through either tag class, and the load and save around a write.
#pragma once

#include "formats/toolkit/TagStatus.h"
#include "metadata/Song.h"
#include "metadata/SongIO.h"
#include "platform/FileEdit.h"

#include <QString>

struct TVorbisField {
    const char* Name;
    QString TSong::*Field;
};

// In the order a write appends the comments a file does not have yet.
inline constexpr TVorbisField kVorbisFields[] = {
    {"TITLE", &TSong::Title},     {"ARTIST", &TSong::Artist},     {"ALBUM", &TSong::Album},
    {"GENRE", &TSong::Genre},     {"DATE", &TSong::Year},         {"TRACKNUMBER", &TSong::Track},
    {"COMMENT", &TSong::Comment}, {"COMPOSER", &TSong::Composer}, {"COPYRIGHT", &TSong::Copyright},
    {"URL", &TSong::URL},         {"ENCODER", &TSong::Encoder},   {"LYRICS", &TSong::Lyrics},
};

template <class TCommentTag>
void ReadVorbisCommentFields(TCommentTag& tag, TSong& song)
{
    for (const TVorbisField& f : kVorbisFields)
        song.*f.Field = tag.ReadFrameByNameAsText(f.Name);
}

// A field's text as a Vorbis comment holds it: lines end in LF there (the editor's memos give CR LF).
inline QString VorbisCommentText(const QString& value)
{
    if (!value.contains(QLatin1Char('\r')))
        return value;
    QString text = value;
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// A field that is empty and has no comment gets none: a save adds nothing the user did not ask for.
template <class TCommentTag>
void WriteVorbisCommentFields(TCommentTag& tag, const TSong& song)
{
    for (const TVorbisField& f : kVorbisFields) {
        const QString& value = song.*f.Field;
        if (!value.isEmpty() || tag.FrameExists(f.Name) >= 0)
            tag.SetTextFrameText(f.Name, VorbisCommentText(value));
    }
}

// Reads the comments of Edit's file for a write: true when Accept takes the status the load gives; else
// false, with LastWriteError set to Why(status) (saving would replace what the file holds with what we have).
template <class TCommentTag, class TAccept, class TWhy>
bool LoadCommentsForWrite(TCommentTag& tag, TFileEdit& edit, TAccept accept, TWhy why)
{
    if (edit.Size() == 0) {
        tag.Clear();
        SetLastWriteError(QStringLiteral("the file is empty"));
        return false;
    }
    const int status = tag.LoadFromDevice(edit.Content(), edit.Path());
    if (accept(status))
        return true;
    SetLastWriteError(why(status));
    return false;
}

template <class TCommentTag>
bool SaveCommentsAndCommit(TCommentTag& tag, TFileEdit& edit)
{
    if (tag.SaveInto(edit) != tsDone) {
        SetLastWriteError(tag.LastError());
        return false;
    }
    return CommitSongEdit(edit);
}
