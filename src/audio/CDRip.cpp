// The ripper: tracks from the table of contents, sector ranges read in one-second chunks into a WAV under
// a temporary name that becomes the real one only when every sector was read.
#include "audio/CDRip.h"

#include "formats/cue/CueSheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <vector>

namespace {

void PutLE(QByteArray& bytes, int offset, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

}  // namespace

QVector<TCDTrack> CDAudioTracks(const TCDDiscToc& toc)
{
    QVector<TCDTrack> tracks;
    const qsizetype n = toc.Entries.size();
    for (qsizetype i = 0; i < n; ++i) {
        const TCDTocEntry& entry = toc.Entries[i];
        if (entry.Data) {
            if (i == 0)
                continue;
            break;
        }
        const bool beforeData = i + 1 < n && toc.Entries[i + 1].Data;
        const qint64 next = i + 1 < n ? toc.Entries[i + 1].Lsn : toc.LeadOut;
        const qint64 end = next - (beforeData ? kCDDataSessionGap : 0) - 1;
        // A table that runs backwards is a damaged one; what follows cannot be read.
        if (entry.Lsn < 0 || end < entry.Lsn)
            break;
        tracks.push_back({entry.Lsn, qint32(end)});
        if (beforeData)
            break;
    }
    return tracks;
}

QString CDMsf(qint64 sectors)
{
    const qint64 s = std::max<qint64>(0, sectors);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 4500, 2, 10, QLatin1Char('0'))
        .arg(s / 75 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 75, 2, 10, QLatin1Char('0'));
}

QByteArray CDWavHeader(qint64 dataBytes)
{
    QByteArray h(44, '\0');
    const quint32 data = quint32(std::min<qint64>(dataBytes, 0xFFFFFFFFLL - 36));
    h.replace(0, 4, "RIFF");
    PutLE(h, 4, data + 36, 4);
    h.replace(8, 8, "WAVEfmt ");
    PutLE(h, 16, 16, 4);
    PutLE(h, 20, 1, 2);
    PutLE(h, 22, 2, 2);
    PutLE(h, 24, 44100, 4);
    PutLE(h, 28, 176400, 4);
    PutLE(h, 32, 4, 2);
    PutLE(h, 34, 16, 2);
    h.replace(36, 4, "data");
    PutLE(h, 40, data, 4);
    return h;
}

TCDRip::TCDRip() = default;
TCDRip::~TCDRip() = default;

void TCDRip::SetDrives(const QStringList& names, TOpener opener)
{
    FDrive.reset();
    FNames = names;
    FOpener = std::move(opener);
    FActive = -1;
    CDTrack.clear();
    Toc = TCDDiscToc();
    CDText = TCDText();
}

void TCDRip::FindDrives()
{
    SetDrives(CDDriveDevices());
}

QString TCDRip::CDROMName(int index) const
{
    return index >= 0 && index < FNames.size() ? FNames[index] : QString();
}

bool TCDRip::SetActiveCDROM(int index)
{
    FDrive.reset();
    CDTrack.clear();
    Toc = TCDDiscToc();
    CDText = TCDText();
    LastError.clear();
    if (index < 0 || index >= FNames.size())
        return false;
    FActive = index;
    FDrive = FOpener ? FOpener(FNames[index], &LastError) : OpenCDDrive(FNames[index], &LastError);
    return ReadDisc();
}

bool TCDRip::UseDrive(std::unique_ptr<TCDDrive> drive)
{
    FDrive = std::move(drive);
    FActive = -1;
    LastError.clear();
    return ReadDisc();
}

void TCDRip::DeactiveCDROM()
{
    FDrive.reset();
}

bool TCDRip::ReadDisc()
{
    CDTrack.clear();
    Toc = TCDDiscToc();
    CDText = TCDText();
    if (!FDrive)
        return false;
    if (!FDrive->ReadToc(Toc)) {
        LastError = QStringLiteral("в приводе %1 нет читаемого диска").arg(FDrive->Name());
        return false;
    }
    CDTrack = CDAudioTracks(Toc);
    if (CDTrack.isEmpty()) {
        LastError = QStringLiteral("на диске в %1 нет звуковых дорожек").arg(FDrive->Name());
        return false;
    }
    CDText = FDrive->ReadCDText();
    return true;
}

int TCDRip::TrackDuration(int index) const
{
    if (index < 0 || index >= CDTrack.size())
        return 0;
    return int((qint64(CDTrack[index].EndSector) - CDTrack[index].BegSector) / kCDSectorsPerSecond);
}

qint32 TCDRip::TrackEntry(int index) const
{
    return index >= 0 && index < CDTrack.size() ? CDTrack[index].BegSector : 0;
}

qint32 TCDRip::CDLength() const
{
    return CDTrack.isEmpty() ? 0 : CDTrack.back().EndSector;
}

bool TCDRip::RipSectors(qint32 first, qint32 last, const QString& fileName)
{
    FCancelRip = false;
    LastError.clear();
    if (!FDrive || last < first) {
        LastError = QStringLiteral("нет диска");
        return false;
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        LastError = file.errorString();
        return false;
    }
    // The sizes are written again at the end; a reader of a half-written file sees an empty one.
    if (file.write(CDWavHeader(0)) != 44) {
        LastError = file.errorString();
        file.cancelWriting();
        return false;
    }
    constexpr int kChunk = kCDSectorsPerSecond;
    std::vector<char> buffer(size_t(kChunk) * kCDSectorBytes);
    const qint64 total = qint64(last) - first + 1;
    qint64 done = 0;
    qint32 firstBad = -1;
    while (done < total) {
        if (FCancelRip) {
            file.cancelWriting();
            return false;
        }
        const int count = int(std::min<qint64>(kChunk, total - done));
        qint32 bad = -1;
        if (!FDrive->ReadAudio(qint32(first + done), count, buffer.data(), &bad) && firstBad < 0)
            firstBad = bad >= 0 ? bad : qint32(first + done);
        const qint64 bytes = qint64(count) * kCDSectorBytes;
        if (file.write(buffer.data(), bytes) != bytes) {
            LastError = file.errorString();
            file.cancelWriting();
            return false;
        }
        done += count;
        if (OnProgress)
            OnProgress(int(done * 100 / total));
    }
    if (FCancelRip) {
        file.cancelWriting();
        return false;
    }
    if (firstBad >= 0) {
        LastError = QStringLiteral("сбой чтения на %1").arg(CDMsf(firstBad - first));
        for (int i = 0; i < CDTrack.size(); ++i) {
            if (firstBad >= CDTrack[i].BegSector && firstBad <= CDTrack[i].EndSector)
                LastError = QStringLiteral("дорожка %1: сбой чтения на %2 от её начала")
                                .arg(i + 1)
                                .arg(CDMsf(firstBad - CDTrack[i].BegSector));
        }
        file.cancelWriting();
        return false;
    }
    if (!file.seek(0) || file.write(CDWavHeader(total * kCDSectorBytes)) != 44 || !file.commit()) {
        LastError = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

bool TCDRip::RipTrack(int number, const QString& fileName)
{
    if (number < 1 || number > CDTrack.size()) {
        FCancelRip = false;
        LastError = QStringLiteral("на диске нет дорожки %1").arg(number);
        return false;
    }
    return RipSectors(CDTrack[number - 1].BegSector, CDTrack[number - 1].EndSector, fileName);
}

bool TCDRip::RipTracks(const QString& fileName, bool buildCue)
{
    if (CDTrack.isEmpty()) {
        FCancelRip = false;
        LastError = QStringLiteral("на диске нет звуковых дорожек");
        return false;
    }
    if (!RipSectors(CDTrack.front().BegSector, CDTrack.back().EndSector, fileName))
        return false;
    if (!buildCue)
        return true;
    TCueSheet sheet;
    sheet.CueHeader.FileName = QFileInfo(fileName).fileName();
    sheet.CueHeader.FileType = ftWAVE;
    sheet.CueHeader.Title = CDText.Title;
    sheet.CueHeader.Performer = CDText.Performer;
    const qint32 start = CDTrack.front().BegSector;
    for (int i = 0; i < CDTrack.size(); ++i) {
        TCueTrack track;
        track.DataType = QStringLiteral("AUDIO");
        track.Index[1] = CDMsf(CDTrack[i].BegSector - start);
        track.Title = CDText.TrackTitles.value(i);
        track.Performer = CDText.TrackPerformers.value(i);
        sheet.Add(track);
    }
    const QFileInfo info(fileName);
    const QString cue = info.dir().filePath(info.completeBaseName() + QStringLiteral(".cue"));
    if (!sheet.SaveToFile(cue)) {
        // An image without its sheet is half a result.
        LastError = sheet.ErrorString();
        QFile::remove(fileName);
        return false;
    }
    return true;
}

bool TCDRip::EjectCD(bool open)
{
    if (!FDrive && FActive >= 0 && FActive < FNames.size())
        FDrive = FOpener ? FOpener(FNames[FActive], nullptr) : OpenCDDrive(FNames[FActive]);
    if (!FDrive)
        return false;
    const bool ok = FDrive->Eject(open);
    if (ok && open) {
        FDrive.reset();
        CDTrack.clear();
    }
    return ok;
}
