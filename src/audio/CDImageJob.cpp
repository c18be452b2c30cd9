// Ripping a whole disc into one encoded image with a completed cue sheet.
#include "audio/CDImageJob.h"

#include "audio/AudioSteps.h"
#include "formats/cue/CueSheet.h"
#include "platform/FileUtils.h"
#include "platform/NewFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace {

std::atomic<int> gImageCounter{0};

// The disc's sheet with what the list knows: album, year, genre, each track's title and performer.
void CompleteSheet(TCueSheet& sheet, const std::vector<TSong>& songs)
{
    const TSong first = songs.empty() ? TSong() : songs.front();
    if (!first.Album.isEmpty())
        sheet.CueHeader.Title = first.Album;
    if (!first.Year.isEmpty()) {
        TCueSheet::DelREMComand(sheet.CueHeader.REM, QStringLiteral("DATE"));
        const QString date = QStringLiteral("DATE ") + first.Year;
        sheet.CueHeader.REM = sheet.CueHeader.REM.isEmpty() ? date
                                                            : date + QStringLiteral("\r\n") + sheet.CueHeader.REM;
    }
    if (!first.Genre.isEmpty()) {
        TCueSheet::DelREMComand(sheet.CueHeader.REM, QStringLiteral("GENRE"));
        const QString genre = QStringLiteral("GENRE \"") + first.Genre + QLatin1Char('"');
        sheet.CueHeader.REM = sheet.CueHeader.REM.isEmpty() ? genre
                                                            : sheet.CueHeader.REM + QStringLiteral("\r\n") + genre;
    }
    for (int i = 0; i < sheet.Count() && size_t(i) < songs.size(); ++i) {
        if (!songs[size_t(i)].Title.isEmpty())
            sheet.Tracks[i].Title = songs[size_t(i)].Title;
        if (!songs[size_t(i)].Artist.isEmpty())
            sheet.Tracks[i].Performer = songs[size_t(i)].Artist;
    }
}

}   // namespace

TCDImageResult RipCDImage(TCDRip& rip, const TConvertSettings& settings, const std::vector<TSong>& songs,
                          TProgressSink& progress)
{
    TCDImageResult result;
    const bool wav = settings.Target == TConvertTarget::Wav;
    progress.SetMaximum(wav ? 100 : 200);
    progress.SetPosition(0);
    const TSong first = songs.empty() ? TSong() : songs.front();
    const QString base = ConvertOutputBase(settings.Folder, settings.Pattern, first, settings.ReplaceSymbol);
    if (base.isEmpty()) {
        result.Error =
            QStringLiteral("Ошибка грабинга (имя файла по шаблону выходит за папку %1)").arg(settings.Folder);
        return result;
    }
    const QString folder = QFileInfo(base).absolutePath();
    if (!QDir().mkpath(folder)) {
        result.Error = QStringLiteral("Ошибка создания папки (%1)").arg(folder);
        return result;
    }
    // The image and its sheet share a name that neither has yet.
    const QString output = CDImageName(base, ConvertTargetInfo(settings.Target).Extension);
    progress.SetItem(QFileInfo(output).fileName());

    // A WAV image is made beside its final name; one to be encoded is made in the private folder.
    const QString ripTarget =
        wav ? output : QStringLiteral("%1/cdimage-%2.wav").arg(WorkTempFolder()).arg(gImageCounter.fetch_add(1));
    TNewFile image(ripTarget, wav ? TNewFile::Named : TNewFile::Unnamed, QStringLiteral(".wav"));
    auto previous = rip.OnProgress;
    rip.OnProgress = [&](int percent) {
        progress.SetPosition(percent);
        if (progress.Stopped())
            rip.CancelRip();
    };
    const bool opened = image.Open();
    bool ripped = false;
    if (opened && rip.RipImage(image)) {
        ripped = wav ? image.Finish() : image.Commit();
        if (!ripped)
            rip.LastError = image.ErrorString();
    }
    rip.OnProgress = previous;
    if (!opened) {
        result.Error = QStringLiteral("Ошибка грабинга (%1)").arg(image.ErrorString());
        return result;
    }
    if (rip.Cancelled() || progress.Stopped()) {
        image.Discard();
        if (ripped && !wav)
            QFile::remove(image.FileName());
        result.Stopped = true;
        return result;
    }
    if (!ripped) {
        result.Error = QStringLiteral("Ошибка грабинга") +
                       (rip.LastError.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(rip.LastError));
        return result;
    }

    QString made = image.TempName();
    if (!wav) {
        const QString privateWav = image.FileName();
        std::atomic<bool> stop{false};
        TStepControl control;
        control.Stop = &stop;
        control.KeepPrivate = true;
        control.Progress = [&](int percent) {
            progress.SetPosition(100 + percent);
            if (progress.Stopped())
                stop = true;
            return progress.Stopped();
        };
        const bool encoded = EncodeToTarget(settings, privateWav, output, control);
        QFile::remove(privateWav);
        if (control.Stopped || progress.Stopped()) {
            if (encoded)
                QFile::remove(control.Made);
            result.Stopped = true;
            return result;
        }
        if (!encoded) {
            result.Error = QStringLiteral("Ошибка конвертирования") +
                           (control.Error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(control.Error));
            return result;
        }
        made = control.Made;
    }
    progress.SetPosition(wav ? 100 : 200);

    TCueSheet sheet = rip.DiscSheet(output);
    CompleteSheet(sheet, songs);
    QString error;
    if (!PlaceImageWithSheet(made, output, sheet, result.Output, result.CueSheet, error)) {
        result.Output.clear();
        result.CueSheet.clear();
        result.Error = QStringLiteral("Ошибка сохранения (%1)").arg(error);
        return result;
    }
    result.Ok = true;
    return result;
}
