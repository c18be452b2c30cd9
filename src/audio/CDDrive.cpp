// Drives and disc images over libcdio; audio goes through paranoia so that a failing read is retried and,
// when it still fails, reported instead of leaving a silent hole.
#include "audio/CDDrive.h"

#include "platform/CodePage.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <cdio/paranoia/paranoia.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// libcdio writes its warnings to standard error, which would garble the command line's output.
void QuietLog(cdio_log_level_t, const char*) {}

void QuietenLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { cdio_log_set_handler(QuietLog); });
}

// Paranoia's callback has no user argument: the read in progress on this thread collects what it reports.
struct TReadReport {
    int Events = 0;   // failed reads and skips so far
};
thread_local TReadReport* tReport = nullptr;

void ParanoiaCallback(long, paranoia_cb_mode_t mode)
{
    if (tReport && (mode == PARANOIA_CB_READERR || mode == PARANOIA_CB_SKIP))
        ++tReport->Events;
}

// libcdio hands 8-bit CD-TEXT (and the text of a disc image's sheet) over as Latin-1. Such bytes that form
// UTF-8 are UTF-8 (sheets written today); others are in the user's 8-bit code page, like every old tag.
QString CDTextField(cdtext_t* text, cdtext_field_t field, track_t track)
{
    const char* value = cdtext_get_const(text, field, track);
    if (!value)
        return QString();
    const QString decoded = QString::fromUtf8(value);
    const bool eightBit = std::all_of(decoded.begin(), decoded.end(), [](QChar c) { return c.unicode() <= 0xFF; });
    if (!eightBit)
        return decoded.trimmed();
    const QByteArray raw = decoded.toLatin1();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString asUtf8 = utf8(raw);
    if (!utf8.hasError())
        return asUtf8.trimmed();
    return AnsiToUnicode(raw).trimmed();
}

class TCdioDrive final : public TCDDrive {
public:
    TCdioDrive(CdIo_t* cdio, QString name, bool image, int retries)
        : FCdio(cdio), FName(std::move(name)), FImage(image), FRetries(std::max(1, retries))
    {
    }
    ~TCdioDrive() override
    {
        CloseReader();
        if (FCdio)
            cdio_destroy(FCdio);
    }

    QString Name() const override { return FName; }

    bool ReadToc(TCDDiscToc& toc) override
    {
        toc = TCDDiscToc();
        if (!FCdio)
            return false;
        const track_t first = cdio_get_first_track_num(FCdio);
        const track_t count = cdio_get_num_tracks(FCdio);
        if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0)
            return false;
        for (int t = first; t < first + count; ++t) {
            const lsn_t lsn = cdio_get_track_lsn(FCdio, track_t(t));
            if (lsn == CDIO_INVALID_LSN)
                return false;
            toc.Entries.push_back({t, qint32(lsn), cdio_get_track_format(FCdio, track_t(t)) != TRACK_FORMAT_AUDIO});
        }
        const lsn_t leadOut = cdio_get_track_lsn(FCdio, CDIO_CDROM_LEADOUT_TRACK);
        if (leadOut == CDIO_INVALID_LSN)
            return false;
        toc.LeadOut = qint32(leadOut);
        return true;
    }

    TCDText ReadCDText() override
    {
        TCDText result;
        cdtext_t* text = FCdio ? cdio_get_cdtext(FCdio) : nullptr;
        if (!text)
            return result;
        result.Title = CDTextField(text, CDTEXT_FIELD_TITLE, 0);
        result.Performer = CDTextField(text, CDTEXT_FIELD_PERFORMER, 0);
        const track_t first = cdio_get_first_track_num(FCdio);
        const track_t count = cdio_get_num_tracks(FCdio);
        if (first != CDIO_INVALID_TRACK && count != CDIO_INVALID_TRACK) {
            for (int t = 1; t < first + count; ++t) {
                result.TrackTitles << CDTextField(text, CDTEXT_FIELD_TITLE, track_t(t));
                result.TrackPerformers << CDTextField(text, CDTEXT_FIELD_PERFORMER, track_t(t));
            }
        }
        return result;
    }

    bool ReadAudio(qint32 lsn, int count, char* out, qint32* firstBad) override
    {
        if (firstBad)
            *firstBad = -1;
        if (!OpenReader()) {
            std::memset(out, 0, size_t(count) * kCDSectorBytes);
            if (firstBad)
                *firstBad = lsn;
            return false;
        }
        if (lsn != FNext) {
            cdio_paranoia_seek(FParanoia, lsn, SEEK_SET);
            FCheckLeft = 0;
        }
        tReport = &FReport;
        bool ok = true;
        qint32 bad = -1;
        for (int i = 0; i < count; ++i) {
            const int events = FReport.Events;
            const int16_t* data = cdio_paranoia_read_limited(FParanoia, ParanoiaCallback, FRetries);
            char* target = out + size_t(i) * kCDSectorBytes;
            if (data)
                std::memcpy(target, data, kCDSectorBytes);
            else
                std::memset(target, 0, kCDSectorBytes);
            if (FReport.Events != events)
                FCheckLeft = kCheckAfterTrouble;
            if (!data || FCheckLeft > 0) {
                --FCheckLeft;
                // Paranoia fails and skips whole blocks read ahead of the sector it returns, and returns
                // silence for what it skipped: after trouble each sector is read once more on its own, and
                // one that cannot be is a hole.
                char alone[kCDSectorBytes];
                const qint32 at = lsn + i;
                if (cdio_read_audio_sector(FCdio, alone, at) != DRIVER_OP_SUCCESS) {
                    ok = false;
                    if (bad < 0)
                        bad = at;
                    FCheckLeft = kCheckAfterTrouble;
                } else if (!data) {
                    std::memcpy(target, alone, kCDSectorBytes);
                }
            }
        }
        tReport = nullptr;
        FNext = lsn + count;
        if (firstBad)
            *firstBad = bad;
        return ok;
    }

    bool Eject(bool open) override
    {
        if (FImage)
            return false;
        CloseReader();
        if (open) {
            if (FCdio) {
                cdio_destroy(FCdio);
                FCdio = nullptr;
            }
            return cdio_eject_media_drive(QFile::encodeName(FName).constData()) == DRIVER_OP_SUCCESS;
        }
        driver_id_t driver = DRIVER_DEVICE;
        return cdio_close_tray(QFile::encodeName(FName).constData(), &driver) == DRIVER_OP_SUCCESS;
    }

private:
    bool OpenReader()
    {
        if (FParanoia)
            return true;
        if (!FCdio)
            return false;
        char* message = nullptr;
        FDrive = cdio_cddap_identify_cdio(FCdio, CDDA_MESSAGE_FORGETIT, &message);
        if (message)
            cdio_cddap_free_messages(message);
        if (!FDrive)
            return false;
        if (cdio_cddap_open(FDrive) != 0) {
            cdio_cddap_close_no_free_cdio(FDrive);
            FDrive = nullptr;
            return false;
        }
        // Left unknown, paranoia guesses the byte order from the first sectors it reads and may swap
        // every sample of loud or noisy audio. Drives deliver little-endian audio, and so do BIN images.
        FDrive->bigendianp = 0;
        FParanoia = cdio_paranoia_init(FDrive);
        if (!FParanoia) {
            cdio_cddap_close_no_free_cdio(FDrive);
            FDrive = nullptr;
            return false;
        }
        cdio_paranoia_modeset(FParanoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
        FNext = -1;
        return true;
    }

    void CloseReader()
    {
        if (FParanoia)
            cdio_paranoia_free(FParanoia);
        if (FDrive)
            cdio_cddap_close_no_free_cdio(FDrive);
        FParanoia = nullptr;
        FDrive = nullptr;
        FNext = -1;
    }

    CdIo_t* FCdio = nullptr;
    QString FName;
    bool FImage = false;
    int FRetries;
    cdrom_drive_t* FDrive = nullptr;
    cdrom_paranoia_t* FParanoia = nullptr;
    qint32 FNext = -1;
    TReadReport FReport;
    // Sectors still to be checked on their own since paranoia last reported trouble: more than it reads
    // ahead in one go.
    static constexpr int kCheckAfterTrouble = 150;
    int FCheckLeft = 0;
};

}   // namespace

bool TCDText::IsEmpty() const
{
    const auto blank = [](const QStringList& list) {
        return std::all_of(list.begin(), list.end(), [](const QString& s) { return s.isEmpty(); });
    };
    return Title.isEmpty() && Performer.isEmpty() && blank(TrackTitles) && blank(TrackPerformers);
}

bool IsCDImageName(const QString& name) { return name.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive); }

std::unique_ptr<TCDDrive> OpenCDDrive(const QString& name, QString* error, int retries)
{
    QuietenLibrary();
    const bool image = IsCDImageName(name);
    const QByteArray path = QFile::encodeName(name);
    if (image && !QFileInfo(name).isFile()) {
        if (error)
            *error = QStringLiteral("нет файла %1").arg(name);
        return nullptr;
    }
    CdIo_t* cdio = image ? cdio_open_bincue(path.constData()) : cdio_open(path.constData(), DRIVER_DEVICE);
    if (!cdio) {
        if (error)
            *error = image ? QStringLiteral("не читается образ диска %1").arg(name)
                           : QStringLiteral("не открывается привод %1").arg(name);
        return nullptr;
    }
    return std::make_unique<TCdioDrive>(cdio, name, image, retries);
}

QStringList CDDriveDevices()
{
    QuietenLibrary();
    QStringList result;
    char** devices = cdio_get_devices(DRIVER_DEVICE);
    if (!devices)
        return result;
    for (char** d = devices; *d; ++d)
        result << QFile::decodeName(*d);
    cdio_free_device_list(devices);
    result.removeDuplicates();
    return result;
}
