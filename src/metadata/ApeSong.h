// The APE row of the song model: a song from a Monkey's Audio file's APE tag and stream header, and the
// song's fields written back into that tag.
#pragma once

#include "metadata/Song.h"

#include <QString>

class TMonkey;

// The one Monkey's Audio reader of the process, reloaded for every APE file.
TMonkey& SharedMonkey();

void ReadAPE(const QString& fileName, TSong& song);
// True when the APE tag was saved; on failure LastWriteError says why and the file is as it was.
bool WriteAPE(const QString& fileName, const TSong& song);

// Registers the row for ".ape".
void RegisterApeSong();
