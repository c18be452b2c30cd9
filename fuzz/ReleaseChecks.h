// What every album service's answer must give, whatever bytes it held: releases whose media, tracks and
// counts agree with each other, and songs filled from them with numbers a tag can hold.
#pragma once

#include "FuzzSupport.h"
#include "online/AlbumMatch.h"

inline void CheckRelease(const TAlbumRelease& release)
{
    Check(release.DiscTotal >= 0);
    for (const TAlbumMedium& medium : release.Media) {
        Check(medium.Position >= 1);
        Check(release.DiscTotal == 0 || medium.Position <= release.DiscTotal);
        for (qsizetype i = 0; i < medium.Tracks.size(); ++i) {
            const TAlbumTrack& track = medium.Tracks[i];
            Check(track.Disc == medium.Position);
            Check(track.Index == i + 1);
            Check(track.TrackTotal == 0 || track.Index <= track.TrackTotal);
        }
    }
    (void)release.Year();
    const TAlbumFields album = AlbumFieldsOf(release);
    for (const TAlbumTrack& track : release.Tracks()) {
        const TSong song = SongWithTrack(TSong(), track, album);
        bool ok = false;
        Check(song.Track.toInt(&ok) > 0 && ok);
        Check(song.TrackTotal.isEmpty() || song.TrackTotal.toInt() >= track.Index);
        Check(song.Disc.isEmpty() || song.Disc.toInt() <= song.DiscTotal.toInt());
    }
}
