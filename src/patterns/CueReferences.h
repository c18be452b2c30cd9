// The audio file references of a cue sheet (its FILE lines), rewritten on the sheet's text so that
// renaming audio files keeps the sheets that point at them. Everything else stays byte for byte.
#pragma once

#include <QHash>
#include <QString>

#include <functional>

// The reference of a FILE line and its type word; false when the line is no FILE line.
bool ParseCueFileLine(const QString& line, QString* reference, QString* typeWord = nullptr);
// A FILE line for Reference with the indentation and type word of Model.
QString MakeCueFileLine(const QString& model, const QString& reference);

// Rewrites every FILE line whose reference Map changes (Map returns its argument to keep it).
// Count gets the number of lines rewritten.
QString RewriteCueFileReferences(const QString& text, const std::function<QString(const QString&)>& map,
                                 int* count = nullptr);
// Gives track Index (from 0) the file Reference as saving the sheet model would: the track's own FILE
// line is rewritten or a FILE line is added before it, and a following track that shared the old line
// gets a copy of it. False, with Text unchanged, when there is no such track.
bool SetCueTrackFileName(QString& text, int index, const QString& reference);

// Edits a sheet file: the text is decoded as it was stored (byte-order mark, else UTF-8 when valid, else
// the 8-bit code page), edited, and replaced atomically in the same encoding. A sheet that would not
// survive that round trip, or a new name its encoding cannot hold, is refused and left as it is.
bool EditCueSheetFile(const QString& cuePath, const std::function<bool(QString& text)>& edit, QString* error);
// Points the sheet's references at the new names of renamed files (old full path -> new full path);
// references are taken relative to the sheet's folder. Count gets the number of lines rewritten.
bool UpdateCueSheetReferences(const QString& cuePath, const QHash<QString, QString>& renamed, QString* error,
                              int* count = nullptr);
// Gives track Index of the sheet file the reference Reference (the rename page on a cue sheet).
bool SetCueSheetTrackFile(const QString& cuePath, int index, const QString& reference, QString* error);
