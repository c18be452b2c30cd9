// The CD ripper: the drives, the audio tracks of the disc in the active one, ripping a track or the whole
// disc into a WAV (with a cue sheet for the whole disc), and the tray.
#pragma once

#include "audio/CDDrive.h"
#include "formats/cue/CueSheet.h"

#include <QString>
#include <QStringList>
#include <QVector>

class TNewFile;

#include <atomic>
#include <functional>
#include <memory>

// Sectors of one audio track, both ends included.
struct TCDTrack {
    qint32 BegSector = 0;
    qint32 EndSector = 0;
};

// The gap an enhanced CD leaves between its last audio track and the data session.
inline constexpr qint32 kCDDataSessionGap = 11400;

// The audio tracks of a table of contents: a leading data track is not listed, and the audio before a data
// track ends kCDDataSessionGap sectors before it, with nothing listed after it.
QVector<TCDTrack> CDAudioTracks(const TCDDiscToc& toc);
// "mm:ss:ff" of a count of sectors (minutes unbounded, two digits at least).
QString CDMsf(qint64 sectors);

class TCDRip {
public:
    using TOpener = std::function<std::unique_ptr<TCDDrive>(const QString& name, QString* error)>;

    // No drives until SetDrives or UseDrive.
    TCDRip();
    ~TCDRip();

    // The drives to offer, by name; Opener opens one (the libcdio one when empty). Clears the active drive.
    void SetDrives(const QStringList& names, TOpener opener = {});
    // The machine's drives.
    void FindDrives();
    int CDROMCount() const { return int(FNames.size()); }
    QString CDROMName(int index) const;
    int ActiveCDROM() const { return FActive; }
    // Selects drive Index and reads its disc; false (and no tracks) when it holds no readable audio disc.
    bool SetActiveCDROM(int index);
    // Takes Drive as the active one and reads its disc (a disc image named on the command line).
    bool UseDrive(std::unique_ptr<TCDDrive> drive);
    // Forgets the open drive, so that the next selection opens it afresh (a disc that was changed).
    void DeactiveCDROM();

    int TrackCount() const { return int(CDTrack.size()); }
    // Track indices are 0-based. Whole seconds, cut down.
    int TrackDuration(int index) const;
    qint32 TrackEntry(int index) const;
    // The last sector of the last track.
    qint32 CDLength() const;

    // Rips track Number (from 1) into FileName. The file appears only when every sector was read and is on
    // the disk, under FileName or, when another file took it meanwhile, "FileName (N)" (RippedFile); a
    // cancel, a sector that stayed unreadable or a write error leaves nothing there (nor under the temporary
    // name) and gives false with LastError set (empty after a cancel).
    bool RipTrack(int number, const QString& fileName);
    // Rips the whole disc into one file and, when BuildCue, its cue sheet (DiscSheet) beside it, the pair
    // placed by PlaceImageWithSheet (RippedFile, RippedCue). Nothing is left after a cancel or a failure.
    bool RipTracks(const QString& fileName, bool buildCue);
    // Rips the whole disc into File, opened and not yet committed.
    bool RipImage(TNewFile& file);
    // The sheet of the whole disc for the image AudioName: one FILE line and each track's INDEX 01 from the
    // first track's start, with CD-TEXT titles and performers where the disc has them.
    TCueSheet DiscSheet(const QString& audioName) const;
    // May be called from another thread or from the progress handler; the rip stops after its current chunk.
    void CancelRip() { FCancelRip = true; }
    bool Cancelled() const { return FCancelRip; }
    bool EjectCD(bool open);

    QVector<TCDTrack> CDTrack;
    TCDDiscToc Toc;   // as the drive reported it
    TCDText CDText;   // of the disc in the active drive
    QString LastError;
    QString RippedFile;   // what the last rip made
    QString RippedCue;
    // Percent of the range being ripped, after every chunk.
    std::function<void(int percent)> OnProgress;

private:
    bool ReadDisc();
    bool RipSectors(qint32 first, qint32 last, TNewFile& file);

    QStringList FNames;
    TOpener FOpener;
    int FActive = -1;
    std::unique_ptr<TCDDrive> FDrive;
    std::atomic<bool> FCancelRip{false};
};

// The text of a sheet this program writes for a disc, lines ending in LF, and its bytes: UTF-8 with the
// byte-order mark, so that the FILE line names the image exactly and readers in any locale read it alike.
// Empty for a sheet without tracks.
QString CDSheetText(TCueSheet& sheet);
QByteArray CDSheetBytes(TCueSheet& sheet);
// A name for an image of Extension and its sheet from Base (a path without extension): Base, or the first
// "Base (N)" with neither file taken.
QString CDImageName(const QString& base, const QString& extension);
// Gives the finished image Temp (a temporary beside Image) the name Image, or "Image (N)" when taken, and
// Sheet (its FILE line set to the name the image got) the name beside it with ".cue", or the first free
// "(N)"; neither replaces a file. The sheet is written and flushed under a temporary name before the image
// is placed, so that a run killed in between leaves a sheet the next run in that folder places beside its
// image. On failure neither stays (Temp is removed too) and Error says why.
bool PlaceImageWithSheet(const QString& temp, const QString& image, TCueSheet& sheet, QString& placedImage,
                         QString& placedSheet, QString& error);

// The 44-byte header of a WAV holding DataBytes of CD audio.
QByteArray CDWavHeader(qint64 dataBytes);
