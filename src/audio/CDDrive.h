// What the ripper needs from a CD drive: the table of contents, CD-TEXT, audio sectors read with retries,
// and the tray. Real drives and BIN/CUE disc images both come through libcdio and libcdio-paranoia.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

inline constexpr int kCDSectorBytes = 2352;   // 588 stereo 16-bit samples
inline constexpr int kCDSectorsPerSecond = 75;
inline constexpr int kCDLeadIn = 150;   // frames before the first sector a player counts from

// One entry of the table of contents; Lsn counts from the first sector of the program area (0).
struct TCDTocEntry {
    int Number = 0;
    qint32 Lsn = 0;
    bool Data = false;
};

struct TCDDiscToc {
    QVector<TCDTocEntry> Entries;   // in disc order
    qint32 LeadOut = 0;             // first sector after the last track
};

// CD-TEXT; the track lists are indexed by track number − 1 and hold empty texts where the disc has none.
struct TCDText {
    QString Title;
    QString Performer;
    QStringList TrackTitles;
    QStringList TrackPerformers;
    bool IsEmpty() const;
};

class TCDDrive {
public:
    virtual ~TCDDrive() = default;
    virtual QString Name() const = 0;
    // False when no disc can be read.
    virtual bool ReadToc(TCDDiscToc& toc) = 0;
    virtual TCDText ReadCDText() = 0;
    // Reads Count sectors from Lsn on into Out (kCDSectorBytes each), retrying what fails. Sectors that
    // stay unreadable come back as whatever the drive last gave; FirstBad then gets the first of them and
    // the result is false.
    virtual bool ReadAudio(qint32 lsn, int count, char* out, qint32* firstBad) = 0;
    // Open (true) or close the tray; false when the drive cannot.
    virtual bool Eject(bool open) = 0;
};

// Retries of a sector before it counts as unreadable.
inline constexpr int kCDDefaultRetries = 20;

// A device ("/dev/sr0") or a disc image (a ".cue" sheet beside its BIN file). Null with Error set when
// neither opens.
std::unique_ptr<TCDDrive> OpenCDDrive(const QString& name, QString* error = nullptr, int retries = kCDDefaultRetries);
// The CD drives of this machine, by device path.
QStringList CDDriveDevices();
// True for a name that OpenCDDrive takes as a disc image.
bool IsCDImageName(const QString& name);
