// Ripping a whole disc into one encoded image with a completed cue sheet.
#include "audio/CDImageJob.h"

#include "audio/AudioSteps.h"
#include "formats/cue/CueSheet.h"
#include "metadata/SongIO.h"
#include "platform/FileUtils.h"
#include "platform/NewFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<int> gImageCounter{0};

// The disc's sheet with what the list knows: album, its performer, year, genre, each track's title and
// performer.
void CompleteSheet(TCueSheet& sheet, const std::vector<TSong>& songs, const TSong& album)
{
    const TSong first = songs.empty() ? TSong() : songs.front();
    if (!album.Album.isEmpty())
        sheet.CueHeader.Title = album.Album;
    if (!album.Artist.isEmpty())
        sheet.CueHeader.Performer = album.Artist;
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

// The album's fields as the image's tags and, where players look for it, the sheet inside; what failed.
QString TagImage(const QString& file, TConvertTarget target, const TSong& album, TCueSheet sheet)
{
    QStringList problems;
    TSong tags = album;
    tags.FileName = file;
    if (!WriteSong(file, tags))
        problems << QStringLiteral("теги не записаны") +
                        (LastWriteError().isEmpty() ? QString() : QStringLiteral(": ") + LastWriteError());
    if (target == TConvertTarget::Flac || target == TConvertTarget::Ape) {
        const TTagFieldEdits edits{{QStringLiteral("CUESHEET"), {CDSheetText(sheet)}}};
        if (!WriteTagFields(file, edits))
            problems << QStringLiteral("лист CUE не записан в файл") +
                            (LastWriteError().isEmpty() ? QString() : QStringLiteral(": ") + LastWriteError());
    }
    return problems.join(QStringLiteral("; "));
}

}   // namespace

TSong CDAlbumSong(const TCDText& text, const std::vector<TSong>& songs)
{
    const TSong first = songs.empty() ? TSong() : songs.front();
    TSong album;
    album.Album = first.Album.isEmpty() ? text.Title : first.Album;
    QString shared = first.Artist;
    for (const TSong& song : songs) {
        if (song.Artist != shared) {
            shared.clear();
            break;
        }
    }
    album.Artist = shared.isEmpty() ? text.Performer : shared;
    album.Year = first.Year;
    album.Genre = first.Genre;
    return album;
}

QString CDImageBase(const QString& folder, const QString& pattern, const TSong& album, QChar symbol)
{
    const qsizetype cut = std::max(pattern.lastIndexOf(QLatin1Char('/')), pattern.lastIndexOf(QLatin1Char('\\')));
    const QString folders = cut < 0 ? QString() : pattern.left(cut + 1);
    QString name = QStringLiteral("CDImage");
    if (!album.Artist.isEmpty() && !album.Album.isEmpty())
        name = QStringLiteral("<artist> - <album>");
    else if (!album.Album.isEmpty())
        name = QStringLiteral("<album>");
    else if (!album.Artist.isEmpty())
        name = QStringLiteral("<artist>");
    return ConvertOutputBase(folder, folders + name, album, symbol);
}

TCDImageResult RipCDImage(TCDRip& rip, const TConvertSettings& settings, const std::vector<TSong>& songs,
                          TProgressSink& progress)
{
    TCDImageResult result;
    const bool wav = settings.Target == TConvertTarget::Wav;
    progress.SetMaximum(wav ? 100 : 200);
    progress.SetPosition(0);
    const TSong album = CDAlbumSong(rip.CDText, songs);
    const QString base = CDImageBase(settings.Folder, settings.Pattern, album, settings.ReplaceSymbol);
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
    CompleteSheet(sheet, songs, album);
    // A WAV image stays the disc's bytes: its sheet beside it carries the rest.
    if (!wav)
        result.Warning = TagImage(made, settings.Target, album, sheet);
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
