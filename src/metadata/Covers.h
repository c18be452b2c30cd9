// A file's cover through the shared CoverPicture: read the first cover in, write the picture out as the
// file's cover, or remove it. Each format row says where its covers live.
#pragma once

#include <QString>

// True when a cover was found and decoded into CoverPicture(); the picture is unchanged otherwise.
bool ReadCover(const QString& fileName);
// Writes CoverPicture() as the file's cover; true when the file was saved.
bool WriteCover(const QString& fileName);
// Removes the file's cover; true when the file was saved (or there was nothing to remove, where the
// format says so).
bool DeleteCover(const QString& fileName);
