#include "metadata/Song.h"

void ClearSong(TSong& song) { song = TSong(); }

void ClearSongs(TSongs& songs) { songs.Reset(); }

void AddSong(const TSong& song, TSongs& songs) { songs.Append(song); }
