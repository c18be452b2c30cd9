// Disc images for the ripper's tests: a BIN of generated audio and a CUE with CD-TEXT lines, and a drive
// kept in memory whose table of contents and unreadable sectors a test chooses.
#pragma once

#include "audio/CDDrive.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QVector>

#include <algorithm>
#include <cstring>

namespace cd_fixtures {

struct TFixtureTrack {
    TFixtureTrack(int sectors, const QString& title = QString(), const QString& performer = QString(),
                  bool data = false)
        : Sectors(sectors), Title(title), Performer(performer), Data(data)
    {
    }
    int Sectors;
    QString Title;
    QString Performer;
    bool Data;
};

struct TDiscImage {
    QString Cue;
    QString Bin;
    QVector<QByteArray> Audio;   // each track's bytes as stored
    QByteArray All;              // the whole BIN
};

// Noise that differs in every sample and every track, so a shifted or repeated sector cannot pass.
inline QByteArray GeneratedAudio(int sectors, quint32 seed)
{
    QByteArray bytes(qsizetype(sectors) * kCDSectorBytes, '\0');
    quint32 x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    return bytes;
}

inline QString CueMsf(qint64 sectors)
{
    return QStringLiteral("%1:%2:%3")
        .arg(sectors / 4500, 2, 10, QLatin1Char('0'))
        .arg(sectors / 75 % 60, 2, 10, QLatin1Char('0'))
        .arg(sectors % 75, 2, 10, QLatin1Char('0'));
}

// Writes Folder/Name.bin and Folder/Name.cue (UTF-8 text; CD-TEXT TITLE and PERFORMER lines where given).
inline TDiscImage MakeDiscImage(const QString& folder, const QString& name, const QVector<TFixtureTrack>& tracks,
                                const QString& album = QString(), const QString& performer = QString())
{
    TDiscImage image;
    image.Bin = QDir(folder).filePath(name + QStringLiteral(".bin"));
    image.Cue = QDir(folder).filePath(name + QStringLiteral(".cue"));
    QString cue;
    if (!album.isEmpty())
        cue += QStringLiteral("TITLE \"%1\"\n").arg(album);
    if (!performer.isEmpty())
        cue += QStringLiteral("PERFORMER \"%1\"\n").arg(performer);
    cue += QStringLiteral("FILE \"%1.bin\" BINARY\n").arg(name);
    qint64 at = 0;
    for (int i = 0; i < tracks.size(); ++i) {
        const TFixtureTrack& t = tracks[i];
        cue += QStringLiteral("  TRACK %1 %2\n")
                   .arg(i + 1, 2, 10, QLatin1Char('0'))
                   .arg(t.Data ? QStringLiteral("MODE1/2352") : QStringLiteral("AUDIO"));
        if (!t.Title.isEmpty())
            cue += QStringLiteral("    TITLE \"%1\"\n").arg(t.Title);
        if (!t.Performer.isEmpty())
            cue += QStringLiteral("    PERFORMER \"%1\"\n").arg(t.Performer);
        cue += QStringLiteral("    INDEX 01 %1\n").arg(CueMsf(at));
        const QByteArray audio = GeneratedAudio(t.Sectors, quint32(i + 1) * 7919u + quint32(name.size()));
        image.Audio << audio;
        image.All += audio;
        at += t.Sectors;
    }
    QFile bin(image.Bin);
    if (bin.open(QIODevice::WriteOnly))
        bin.write(image.All);
    QFile sheet(image.Cue);
    if (sheet.open(QIODevice::WriteOnly))
        sheet.write(cue.toUtf8());
    return image;
}

// A drive in memory: the table and sectors a test gives; sectors from BadFrom on never read.
class TMemoryDrive final : public TCDDrive {
public:
    TCDDiscToc Toc;
    QByteArray Disc;   // sector 0 onwards
    qint32 BadFrom = -1;
    TCDText Text;
    bool Ejected = false;

    QString Name() const override { return QStringLiteral("memory"); }
    bool ReadToc(TCDDiscToc& toc) override
    {
        toc = Toc;
        return !Toc.Entries.isEmpty();
    }
    TCDText ReadCDText() override { return Text; }
    bool ReadAudio(qint32 lsn, int count, char* out, qint32* firstBad) override
    {
        *firstBad = -1;
        for (int i = 0; i < count; ++i) {
            const qint64 at = qint64(lsn + i) * kCDSectorBytes;
            const bool bad = BadFrom >= 0 && lsn + i >= BadFrom;
            if (bad || at + kCDSectorBytes > Disc.size()) {
                std::memset(out + qint64(i) * kCDSectorBytes, 0, kCDSectorBytes);
                if (*firstBad < 0)
                    *firstBad = lsn + i;
            } else {
                std::memcpy(out + qint64(i) * kCDSectorBytes, Disc.constData() + at, kCDSectorBytes);
            }
        }
        return *firstBad < 0;
    }
    bool Eject(bool open) override
    {
        Ejected = open;
        return true;
    }
};

}   // namespace cd_fixtures
