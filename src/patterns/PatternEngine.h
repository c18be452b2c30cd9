// The pattern language: tokens in angle brackets turn a song into text ("<artist> - <title>") and a mask
// cuts text back into song fields. Free functions; the only state is the numbering counter.
#pragma once

#include "metadata/Song.h"

#include <QString>
#include <QStringList>

#include <vector>

// Case modes, in the order of the case radio groups; any other value leaves the text as it is.
enum TCaseMode { cmAsIs = 0, cmLower = 1, cmUpper = 2, cmSentences = 3, cmWords = 4 };

// The fields a mask can fill, by index: 0 track, 1 title, 2 artist, 3 album, 4 year, 5 genre, then the rest
// of the field table by common name ("albumartist", "disc", ...; "<band>" fills the album artist too).
const QStringList& ReverseFieldNames();
// The song field of a reverse field index, or null.
QString TSong::*ReverseField(int index);

QString ExpandPattern(const QString& pattern, const TSong& song);
// The same with every value a token gives passed through Escape (HTML reports escape them); the text
// around the tokens and tokens it does not know stay as they are.
QString ExpandPattern(const QString& pattern, const TSong& song, QString (*escape)(const QString&));
QString ChangeCase(const QString& text, int mode);
QString DeleteChars(const QString& chars, const QString& text);
// True when the first occurrence of Field (lower case) in the mask stands inside a token.
bool MaskHasField(const QString& mask, const QString& field);
// MaskHasField for a whole name: the first occurrence of Field that is not part of a longer name ("artist" in
// "<albumartist>") stands inside a token. "albumartist" is also named by "<band>".
bool MaskNamesField(const QString& mask, const QString& field);
// The reverse fields the mask names (MaskNamesField), in reverse field order.
std::vector<QString TSong::*> MaskFields(const QString& mask);
// Overwrites the fields the mask names with the pieces of Text; never fails.
void ParseNameByMask(const QString& mask, const QString& text, TSong& song);
// Inserts " <width>d" before the ">" of every token that mentions "track".
QString AddTrackWidth(const QString& pattern, int width);

// The process-wide numbering counter read by "<num>" and start values; callers reset it before a batch and
// advance it after each item. Not for worker threads.
void ResetPatternCounter();
void AdvancePatternCounter();
int PatternCounter();

QString UrlEncode(const QString& text);
QString RemoveUrlChars(const QString& text);

// Lines as the list controls read a text: CR LF, CR or LF end a line; a final empty line does not count.
QStringList SplitTextLines(const QString& text);
