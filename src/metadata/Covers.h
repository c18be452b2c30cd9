// A file's cover through the shared CoverPicture: the front cover, else the first picture, read in; the
// picture written as the front cover, or the front cover removed. Every other picture stays as it is.
#pragma once

#include <QString>

// True when a cover was found and decoded into CoverPicture(); the picture is unchanged otherwise.
bool ReadCover(const QString& fileName);
// Writes CoverPicture(), as the bytes it holds (JPEG or PNG), as the file's front cover; true when the file was
// saved (or already held it).
bool WriteCover(const QString& fileName);
// Removes the file's front cover (pictures of other types stay); true when the file was saved or had none.
bool DeleteCover(const QString& fileName);
