// Cutting the text of one block out of an HTML page (lyrics sites). The page is only parsed, never run:
// no script of it is executed.
#pragma once

#include <QString>

// Block is "class=NAME" or "id=NAME" (attribute name and value compared without regard to case). The first
// DIV whose whole class attribute (or id) equals NAME gives its text: each SPAN inside starts a new line,
// link texts vanish, <br> and block ends break lines (CR LF), runs of white space become one space, and
// the result is trimmed. Empty when nothing matches, Block is malformed or the page has more than
// kMaxHtmlTags tags (real pages have a few thousand).
inline constexpr qsizetype kMaxHtmlTags = 100000;
QString ExtractHtmlBlock(const QString& pageText, const QString& block);
