// Ripping a whole disc into one encoded image with a completed cue sheet.
#include "audio/CDImageJob.h"

#include "audio/AudioSteps.h"
#include "formats/cue/CueSheet.h"
#include "platform/FileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace {

QString WithExtension(const QString& path, const QString& extension)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + extension);
}

}  // namespace

TCDImageResult RipCDImage(TCDRip& rip, const TConvertSettings& settings, const std::vector<TSong>& songs,
                          TProgressSink& progress)
{
    TCDImageResult result;
    const bool wav = settings.Target == TConvertTarget::Wav;
    progress.SetMaximum(wav ? 100 : 200);
    progress.SetPosition(0);
    const TSong first = songs.empty() ? TSong() : songs.front();
    const QString image = UniqueFileName(ConvertOutputBase(settings.Folder, settings.Pattern, first) + QStringLiteral(".wav"));
    progress.SetItem(QFileInfo(image).fileName());
    const QString folder = QFileInfo(image).absolutePath();
    if (!QDir().mkpath(folder)) {
        result.Error = QStringLiteral("Ошибка создания папки (%1)").arg(folder);
        return result;
    }

    auto previous = rip.OnProgress;
    rip.OnProgress = [&](int percent) {
        progress.SetPosition(percent);
        if (progress.Stopped())
            rip.CancelRip();
    };
    const bool ripped = rip.RipTracks(image, true);
    rip.OnProgress = previous;
    const QString ripCue = WithExtension(image, QStringLiteral(".cue"));
    if (rip.Cancelled() || progress.Stopped()) {
        QFile::remove(image);
        QFile::remove(ripCue);
        result.Stopped = true;
        return result;
    }
    if (!ripped) {
        result.Error = QStringLiteral("Ошибка грабинга") +
                       (rip.LastError.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(rip.LastError));
        return result;
    }

    QString output = image;
    if (!wav) {
        const TConvertTargetInfo& info = ConvertTargetInfo(settings.Target);
        output = UniqueFileName(WithExtension(image, info.Extension));
        std::atomic<bool> stop{false};
        TStepControl control;
        control.Stop = &stop;
        control.Progress = [&](int percent) {
            progress.SetPosition(100 + percent);
            if (progress.Stopped())
                stop = true;
            return progress.Stopped();
        };
        const bool encoded = EncodeToTarget(settings, image, output, control);
        QFile::remove(image);
        if (control.Stopped || progress.Stopped()) {
            QFile::remove(output);
            QFile::remove(ripCue);
            result.Stopped = true;
            return result;
        }
        if (!encoded) {
            QFile::remove(ripCue);
            result.Error = QStringLiteral("Ошибка конвертирования") +
                           (control.Error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(control.Error));
            return result;
        }
    }
    progress.SetPosition(wav ? 100 : 200);
    result.Output = output;

    // The sheet keeps the rip's name; its FILE line names the file actually made.
    TCueSheet sheet;
    if (!sheet.LoadFromFile(ripCue)) {
        result.Error = QStringLiteral("Ошибка сохранения CUE");
        return result;
    }
    sheet.CueHeader.FileName = QFileInfo(output).fileName();
    if (!first.Album.isEmpty())
        sheet.CueHeader.Title = first.Album;
    if (!first.Year.isEmpty()) {
        TCueSheet::DelREMComand(sheet.CueHeader.REM, QStringLiteral("DATE"));
        const QString date = QStringLiteral("DATE ") + first.Year;
        sheet.CueHeader.REM = sheet.CueHeader.REM.isEmpty() ? date : date + QStringLiteral("\r\n") + sheet.CueHeader.REM;
    }
    if (!first.Genre.isEmpty()) {
        TCueSheet::DelREMComand(sheet.CueHeader.REM, QStringLiteral("GENRE"));
        const QString genre = QStringLiteral("GENRE \"") + first.Genre + QLatin1Char('"');
        sheet.CueHeader.REM = sheet.CueHeader.REM.isEmpty() ? genre : sheet.CueHeader.REM + QStringLiteral("\r\n") + genre;
    }
    for (int i = 0; i < sheet.Count() && size_t(i) < songs.size(); ++i) {
        if (!songs[size_t(i)].Title.isEmpty())
            sheet.Tracks[i].Title = songs[size_t(i)].Title;
        if (!songs[size_t(i)].Artist.isEmpty())
            sheet.Tracks[i].Performer = songs[size_t(i)].Artist;
    }
    if (!sheet.SaveToFile(ripCue)) {
        result.Error = QStringLiteral("Ошибка сохранения CUE (%1)").arg(sheet.ErrorString());
        return result;
    }
    result.CueSheet = ripCue;
    result.Ok = true;
    return result;
}
