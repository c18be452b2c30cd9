// The ripper: tracks from the table of contents, sector ranges read in one-second chunks into a WAV under
// a temporary name that becomes the real one only when every sector was read.
#include "audio/CDRip.h"

#include "formats/cue/CueSheet.h"
#include "platform/NewFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace {

void PutLE(QByteArray& bytes, int offset, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

QString WithExtension(const QString& path, const QString& extension)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + extension);
}

bool Taken(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

// A sheet a killed rip wrote for an image it had already placed: it gets its name beside that image.
bool FinishLeftSheet(const QString& temp)
{
    if (!temp.endsWith(QLatin1String(".part.cue")))
        return false;
    QFile file(temp);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    TCueSheet sheet;
    sheet.LoadFromBytes(file.read(kMaxCueSheetBytes));
    file.close();
    const QString audio = sheet.CueHeader.FileName;
    if (audio.isEmpty() || audio.contains(QLatin1Char('/')) || audio.startsWith(QLatin1Char('.')))
        return false;
    const QString image = QFileInfo(temp).dir().filePath(audio);
    if (!QFileInfo(image).isFile())
        return false;
    return PlaceNewFile(temp, WithExtension(image, QStringLiteral(".cue")), nullptr, nullptr);
}

}   // namespace

QString CDSheetText(TCueSheet& sheet)
{
    sheet.SetLineBreak(QStringLiteral("\n"));
    return sheet.ToText();
}

QByteArray CDSheetBytes(TCueSheet& sheet)
{
    sheet.SetLineBreak(QStringLiteral("\n"));
    sheet.SetEncoding(TCueEncoding::Utf8Bom);
    return sheet.ToBytes();
}

QString CDImageName(const QString& base, const QString& extension)
{
    for (int n = 0;; ++n) {
        const QString stem = n == 0 ? base : QStringLiteral("%1 (%2)").arg(base).arg(n);
        if (!Taken(stem + extension) && !Taken(stem + QStringLiteral(".cue")))
            return stem + extension;
    }
}

bool PlaceImageWithSheet(const QString& temp, const QString& image, TCueSheet& sheet, QString& placedImage,
                         QString& placedSheet, QString& error)
{
    const auto writeSheet = [&](const QString& audio, TNewFile& file) {
        sheet.CueHeader.FileName = QFileInfo(audio).fileName();
        const QByteArray bytes = CDSheetBytes(sheet);
        if (bytes.size() > kMaxCueSheetBytes) {
            error = QStringLiteral("лист CUE слишком велик");
            return false;
        }
        if (!file.Open() || !file.Write(bytes) || !file.Finish()) {
            error = file.ErrorString();
            return false;
        }
        return true;
    };
    const auto fail = [&] {
        QFile::remove(temp);
        return false;
    };
    TNewFile first(WithExtension(image, QStringLiteral(".cue")), TNewFile::Named, QStringLiteral(".cue"));
    if (!writeSheet(image, first))
        return fail();
    const QString firstTemp = first.TempName();
    if (!PlaceNewFile(temp, image, &placedImage, &error)) {
        QFile::remove(firstTemp);
        return fail();
    }
    QString sheetTemp = firstTemp;
    if (placedImage != image) {
        // Another file took the image's name meanwhile: the sheet names the one it got.
        QFile::remove(firstTemp);
        TNewFile second(WithExtension(placedImage, QStringLiteral(".cue")), TNewFile::Named, QStringLiteral(".cue"));
        if (!writeSheet(placedImage, second)) {
            QFile::remove(placedImage);
            return false;
        }
        sheetTemp = second.TempName();
    }
    if (!PlaceNewFile(sheetTemp, WithExtension(placedImage, QStringLiteral(".cue")), &placedSheet, &error)) {
        QFile::remove(sheetTemp);
        QFile::remove(placedImage);
        return false;
    }
    return true;
}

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

TCDRip::TCDRip() { SetLeftoverFinisher(FinishLeftSheet); }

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

void TCDRip::FindDrives() { SetDrives(CDDriveDevices()); }

QString TCDRip::CDROMName(int index) const { return index >= 0 && index < FNames.size() ? FNames[index] : QString(); }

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

void TCDRip::DeactiveCDROM() { FDrive.reset(); }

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

qint32 TCDRip::CDLength() const { return CDTrack.isEmpty() ? 0 : CDTrack.back().EndSector; }

bool TCDRip::RipSectors(qint32 first, qint32 last, TNewFile& file)
{
    FCancelRip = false;
    LastError.clear();
    if (!FDrive || last < first) {
        LastError = QStringLiteral("нет диска");
        return false;
    }
    // The sizes are written again at the end; a reader of a half-written file sees an empty one.
    if (!file.Write(CDWavHeader(0))) {
        LastError = file.ErrorString();
        return false;
    }
    constexpr int kChunk = kCDSectorsPerSecond;
    std::vector<char> buffer(size_t(kChunk) * kCDSectorBytes);
    const qint64 total = qint64(last) - first + 1;
    qint64 done = 0;
    qint32 firstBad = -1;
    while (done < total) {
        if (FCancelRip)
            return false;
        const int count = int(std::min<qint64>(kChunk, total - done));
        qint32 bad = -1;
        if (!FDrive->ReadAudio(qint32(first + done), count, buffer.data(), &bad) && firstBad < 0)
            firstBad = bad >= 0 ? bad : qint32(first + done);
        const qint64 bytes = qint64(count) * kCDSectorBytes;
        if (!file.Write(buffer.data(), bytes)) {
            LastError = file.ErrorString();
            return false;
        }
        done += count;
        if (OnProgress)
            OnProgress(int(done * 100 / total));
    }
    if (FCancelRip)
        return false;
    if (firstBad >= 0) {
        LastError = QStringLiteral("сбой чтения на %1").arg(CDMsf(firstBad - first));
        for (int i = 0; i < CDTrack.size(); ++i) {
            if (firstBad >= CDTrack[i].BegSector && firstBad <= CDTrack[i].EndSector)
                LastError = QStringLiteral("дорожка %1: сбой чтения на %2 от её начала")
                                .arg(i + 1)
                                .arg(CDMsf(firstBad - CDTrack[i].BegSector));
        }
        return false;
    }
    if (!file.WriteAt(0, CDWavHeader(total * kCDSectorBytes))) {
        LastError = file.ErrorString();
        return false;
    }
    return true;
}

bool TCDRip::RipTrack(int number, const QString& fileName)
{
    RippedFile.clear();
    RippedCue.clear();
    if (number < 1 || number > CDTrack.size()) {
        FCancelRip = false;
        LastError = QStringLiteral("на диске нет дорожки %1").arg(number);
        return false;
    }
    TNewFile file(fileName);
    if (!file.Open()) {
        FCancelRip = false;
        LastError = file.ErrorString();
        return false;
    }
    if (!RipSectors(CDTrack[number - 1].BegSector, CDTrack[number - 1].EndSector, file))
        return false;
    if (!file.Commit()) {
        LastError = file.ErrorString();
        return false;
    }
    RippedFile = file.FileName();
    return true;
}

bool TCDRip::RipImage(TNewFile& file)
{
    if (CDTrack.isEmpty()) {
        FCancelRip = false;
        LastError = QStringLiteral("на диске нет звуковых дорожек");
        return false;
    }
    return RipSectors(CDTrack.front().BegSector, CDTrack.back().EndSector, file);
}

TCueSheet TCDRip::DiscSheet(const QString& audioName) const
{
    TCueSheet sheet;
    sheet.CueHeader.FileName = QFileInfo(audioName).fileName();
    sheet.CueHeader.FileType = ftWAVE;
    sheet.CueHeader.Title = CDText.Title;
    sheet.CueHeader.Performer = CDText.Performer;
    const qint32 start = CDTrack.isEmpty() ? 0 : CDTrack.front().BegSector;
    for (int i = 0; i < CDTrack.size(); ++i) {
        TCueTrack track;
        track.DataType = QStringLiteral("AUDIO");
        track.Index[1] = CDMsf(CDTrack[i].BegSector - start);
        track.Title = CDText.TrackTitles.value(i);
        track.Performer = CDText.TrackPerformers.value(i);
        sheet.Add(track);
    }
    return sheet;
}

bool TCDRip::RipTracks(const QString& fileName, bool buildCue)
{
    RippedFile.clear();
    RippedCue.clear();
    TNewFile file(fileName, buildCue ? TNewFile::Named : TNewFile::Unnamed, QStringLiteral(".wav"));
    if (!file.Open()) {
        FCancelRip = false;
        LastError = file.ErrorString();
        return false;
    }
    if (!RipImage(file))
        return false;
    if (!buildCue) {
        if (!file.Commit()) {
            LastError = file.ErrorString();
            return false;
        }
        RippedFile = file.FileName();
        return true;
    }
    if (!file.Finish()) {
        LastError = file.ErrorString();
        return false;
    }
    TCueSheet sheet = DiscSheet(fileName);
    return PlaceImageWithSheet(file.TempName(), fileName, sheet, RippedFile, RippedCue, LastError);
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
