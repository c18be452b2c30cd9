// The audio checker: decode, verdict, spectrogram and reports.
#include "audio/AudioChecker.h"

#include "audio/AudioSteps.h"
#include "audio/ToolProcess.h"
#include "metadata/CueSongs.h"
#include "platform/FileUtils.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace {

std::atomic<int> gWavCounter{0};

enum class TCheckClass { Lossless, Lossy, Unsupported };

// Decodes Source by its extension into Wav; Class tells how its verdict is found.
bool DecodeForCheck(const QString& source, const QString& wav, TStepControl& control, TCheckClass& kind)
{
    const QString ext = LowerExtension(source);
    kind = TCheckClass::Lossless;
    if (ext == QLatin1String(".flac"))
        return DecodeFlac(source, wav, QString(), control);
    if (ext == QLatin1String(".mp4") || ext == QLatin1String(".m4a") || ext == QLatin1String(".m4b")) {
        if (DecodeAlac(source, wav, control) || control.Stopped)
            return !control.Stopped;
        kind = TCheckClass::Lossy;
        return DecodeAac(source, wav, control);
    }
    if (ext == QLatin1String(".ape"))
        return DecodeApe(source, wav, control);
    if (ext == QLatin1String(".aif") || ext == QLatin1String(".aiff") || ext == QLatin1String(".aifc"))
        return DecodeAiff(source, wav, control);
    kind = TCheckClass::Lossy;
    if (ext == QLatin1String(".mp3"))
        return DecodeMp3(source, wav, control);
    if (ext == QLatin1String(".ogg"))
        return DecodeOgg(source, wav, control);
    if (ext == QLatin1String(".opus"))
        return DecodeOpus(source, wav, control);
    if (ext == QLatin1String(".wma"))
        return DecodeWma(source, wav, control);
    kind = TCheckClass::Unsupported;
    control.Error = ext.isEmpty() ? QStringLiteral("нет декодера для файлов без расширения")
                                  : QStringLiteral("нет декодера для файлов %1").arg(ext);
    return false;
}

// Files the analyser and sox read themselves: no temporary WAV and no external decoder.
bool ReadInProcess(const QString& source)
{
    static const QStringList extensions{QStringLiteral(".wav"), QStringLiteral(".flac"), QStringLiteral(".aif"),
                                        QStringLiteral(".aiff"), QStringLiteral(".aifc")};
    return extensions.contains(LowerExtension(source));
}

QString HtmlEscaped(const QString& text) { return text.toHtmlEscaped(); }

// Saves a report whole or not at all. Every write and the last flush are checked here: QSaveFile::commit
// of Qt 6.4 replaces the target even when that flush failed.
bool SaveReportBytes(const QString& path, const QByteArray& bytes, QString& error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() && file.commit())
        return true;
    error = file.errorString();
    file.cancelWriting();
    return false;
}

}   // namespace

QString ExpectedCutoff(int kbps)
{
    static const struct {
        int UpTo;
        const char* Khz;
    } table[] = {{8, "2"},   {16, "3.5"},  {24, "4"},   {32, "5.5"}, {40, "7"},      {56, "9-10"}, {64, "11"},
                 {80, "13"}, {96, "14.5"}, {112, "15"}, {160, "16"}, {192, "17-18"}, {256, "19"},  {320, "20"}};
    for (const auto& row : table) {
        if (kbps <= row.UpTo)
            return QString::fromLatin1(row.Khz);
    }
    return QStringLiteral("21");
}

int CheckerJobCount() { return std::clamp(2 * QThread::idealThreadCount(), 2, 16); }

QString AnalyserProgramName() { return QStringLiteral("lyrevane-analyze"); }

bool CueTrackPart(const TCueSheet& sheet, int track, TCheckPart& part)
{
    qint64 start = 0, end = -1;
    if (!CueTrackFrames(sheet, track, start, end))
        return false;
    constexpr double kFramesPerSecond = 75;
    part.Start = double(start) / kFramesPerSecond;
    part.Length = end < 0 ? 0 : double(end - start) / kFramesPerSecond;
    return true;
}

void ReadAnalyserOutput(const QString& output, TCheckResult& result)
{
    // The verdict is the last line; a run that printed nothing leaves it empty for the caller to explain.
    const QString trimmed = output.trimmed();
    const qsizetype lineBreak = trimmed.lastIndexOf(QLatin1Char('\n'));
    result.Verdict = trimmed.mid(lineBreak + 1).trimmed();
    if (result.Verdict.isEmpty())
        result.Verdict = trimmed;
    result.Lossless = result.Verdict.startsWith(QStringLiteral("Похоже на CD"));
    static const QRegularExpression codec(QStringLiteral("^Похоже на (MP3|AAC|Vorbis|Opus)\\b"));
    result.Codec = codec.match(result.Verdict).captured(1);
    static const QRegularExpression probability(QStringLiteral("вероятность\\s+(\\d+)\\s*%"));
    const QRegularExpressionMatch p = probability.match(result.Verdict);
    result.Probability = p.hasMatch() ? p.captured(1).toInt() : -1;
    static const QRegularExpression median(QStringLiteral("Срез: медиана\\s+(\\d+)\\s*Гц"));
    const QRegularExpressionMatch m = median.match(trimmed);
    result.CutoffHz = 0;
    if (m.hasMatch()) {
        result.CutoffHz = m.captured(1).toInt();
    } else {
        static const QRegularExpression khz(QStringLiteral("срез около\\s+(\\d+(?:[.,]\\d+)?)\\s*кГц"));
        const QRegularExpressionMatch k = khz.match(result.Verdict);
        if (k.hasMatch())
            result.CutoffHz = qRound(k.captured(1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble() * 1000);
    }
}

TAudioChecker::TAudioChecker(const QString& folder)
    : FFolder(folder.isEmpty() ? WorkTempFolder() + QStringLiteral("/spectrogram") : folder)
{
}

TAudioChecker::~TAudioChecker()
{
    if (!KeepPictures)
        Clear();
}

void TAudioChecker::Clear()
{
    for (const TCheckResult& r : FResults) {
        if (!r.Spectrogram.isEmpty() && !KeepPictures)
            QFile::remove(r.Spectrogram);
    }
    FResults.clear();
}

void TAudioChecker::Missing(const QString& text)
{
    const std::lock_guard<std::mutex> guard(FErrorLock);
    if (!FErrors.contains(text))
        FErrors.append(text);
}

bool TAudioChecker::Check(const std::vector<TSong>& songs, TProgressSink& progress)
{
    return Check(songs, {}, progress);
}

bool TAudioChecker::Check(const std::vector<TSong>& songs, const std::vector<TCheckPart>& parts,
                          TProgressSink& progress)
{
    FErrors.clear();
    FOutcomes.assign(songs.size(), TSongOutcome{});
    FStopped = false;
    progress.SetMaximum(int(songs.size()) * 101);
    std::atomic<bool> stop{false};
    const size_t count = songs.size();
    // Songs are decoded and analysed several at once; results are handed on in list order, from this thread.
    struct TSlot {
        std::atomic<int> Step{0};
        bool Done = false;
        bool Failed = false;
        QString Error;
        QString Picture;   // the name claimed for its spectrogram
        TCheckResult Result;
    };
    std::vector<TSlot> items(count);
    // Picture names are taken here, in list order and at once, so that a second check of the same file never
    // draws over the first and the names do not depend on which song finished first.
    if (DrawSpectrograms && QDir().mkpath(FFolder)) {
        for (size_t i = 0; i < count; ++i) {
            const QString picture =
                UniqueFileName(FFolder + QLatin1Char('/') + QFileInfo(songs[i].FileName).completeBaseName() +
                               QStringLiteral(" - spectrogram.png"));
            QFile claim(picture);
            if (claim.open(QIODevice::WriteOnly))
                items[i].Picture = picture;
        }
    }
    // A claimed name its song did not draw into goes.
    const auto dropPicture = [&items](size_t i) {
        if (!items[i].Picture.isEmpty() && items[i].Result.Spectrogram != items[i].Picture)
            QFile::remove(items[i].Picture);
    };
    std::mutex lock;
    std::condition_variable finished;
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (;;) {
            const size_t i = next.fetch_add(1);
            if (i >= count || stop)
                return;
            bool failed = false;
            QString error;
            TCheckResult result = CheckSong(
                songs[i], stop, [&items, i](int value) { items[i].Step = qBound(0, value, 101); },
                i < parts.size() ? parts[i] : TCheckPart{}, items[i].Picture, failed, error);
            const std::lock_guard<std::mutex> guard(lock);
            items[i].Result = std::move(result);
            items[i].Failed = failed;
            items[i].Error = error;
            items[i].Done = true;
            finished.notify_all();
        }
    };
    const size_t jobs = std::min(count, size_t(std::max(1, Jobs > 0 ? Jobs : CheckerJobCount())));
    std::vector<std::thread> workers;
    workers.reserve(jobs);
    for (size_t j = 0; j < jobs; ++j)
        workers.emplace_back(work);

    bool failed = false;
    size_t handed = 0;
    std::unique_lock<std::mutex> guard(lock);
    while (handed < count && !stop) {
        progress.SetItem(FileNameOnly(songs[handed].FileName));
        finished.wait_for(guard, std::chrono::milliseconds(50), [&] { return items[handed].Done; });
        int position = int(handed) * 101;
        for (size_t i = handed; i < count; ++i)
            position += items[i].Done ? 101 : items[i].Step.load();
        guard.unlock();
        progress.SetPosition(position);
        if (progress.Stopped())
            stop = true;
        guard.lock();
        while (handed < count && items[handed].Done && !stop) {
            dropPicture(handed);
            TSlot& slot = items[handed];
            TSongOutcome& outcome = FOutcomes[handed++];
            failed = failed || slot.Failed;
            outcome.Error = slot.Error;
            if (!slot.Error.isEmpty())
                FErrors.append(slot.Error);
            if (slot.Failed)
                continue;
            outcome.Result = int(FResults.size());
            FResults.push_back(std::move(slot.Result));
            if (SongChecked) {
                guard.unlock();
                SongChecked(FResults.back());
                guard.lock();
            }
        }
    }
    guard.unlock();
    for (std::thread& worker : workers)
        worker.join();
    // What was checked but not handed on before the stop goes, pictures and all.
    for (size_t i = handed; i < count; ++i) {
        if (!items[i].Picture.isEmpty())
            QFile::remove(items[i].Picture);
    }
    FStopped = stop || progress.Stopped();
    progress.SetPosition(int(count) * 101);
    return !failed && FErrors.isEmpty() && !FStopped;
}

TCheckResult TAudioChecker::CheckSong(const TSong& song, const std::atomic<bool>& stop,
                                      const std::function<void(int)>& step, const TCheckPart& part,
                                      const QString& picture, bool& failed, QString& error)
{
    TCheckResult result;
    result.Source = song.FileName;
    const QString name = FileNameOnly(song.FileName);
    TStepControl control;
    control.Stop = &stop;
    control.Progress = [&step, &stop](int value) {
        step(value * 80 / 100);
        return bool(stop);
    };
    QString wav;       // the WAV the verdict and picture are made from
    QString tempWav;   // ours to remove
    TCheckClass kind = TCheckClass::Lossless;
    if (ReadInProcess(song.FileName)) {
        wav = song.FileName;
    } else {
        tempWav = QStringLiteral("%1/check-%2.wav").arg(WorkTempFolder()).arg(gWavCounter.fetch_add(1));
        QFile::remove(tempWav);
        if (DecodeForCheck(song.FileName, tempWav, control, kind) && QFileInfo(tempWav).isFile())
            wav = tempWav;
    }
    // Whatever happens below, the private WAV goes.
    struct TRemove {
        QString Path;
        ~TRemove()
        {
            if (!Path.isEmpty())
                QFile::remove(Path);
        }
    } remove{tempWav};
    if (control.Stopped || stop)
        return result;
    if (wav.isEmpty()) {
        failed = true;
        error = name + QStringLiteral(" - не удалось создать временный файл (") +
                (control.Error.isEmpty() ? QStringLiteral("декодер не создал файл") : control.Error) + QLatin1Char(')');
        return result;
    }
    step(80);

    if (kind == TCheckClass::Lossless) {
        result.Analysed = true;
        const QString analyser = FindTool(AnalyserProgramName());
        if (analyser.isEmpty()) {
            // No verdict is no result: the song fails, and the missing program is named once.
            Missing(QStringLiteral("не найдена программа %1: вердикты не получены").arg(AnalyserProgramName()));
            failed = true;
            return result;
        }
        QStringList arguments;
        if (part.Start > 0)
            arguments << QStringLiteral("--start") << QString::number(part.Start, 'f', 3);
        if (part.Length > 0)
            arguments << QStringLiteral("--length") << QString::number(part.Length, 'f', 3);
        const TToolRunResult run = RunTool(analyser, arguments << wav, {}, &stop);
        if (run.Stopped)
            return result;
        ReadAnalyserOutput(run.Output, result);
        // What a failed run printed is its complaint ("Ошибка: это не файл WAV"), never a verdict.
        QString why;
        if (!run.Started)
            why = QStringLiteral("%1 не запустилась (%2)").arg(AnalyserProgramName(), run.StartError);
        else if (!run.Succeeded() && result.Verdict.isEmpty())
            why = QStringLiteral("%1 завершилась с ошибкой").arg(AnalyserProgramName());
        else if (!run.Succeeded())
            why = AnalyserProgramName() + QStringLiteral(": ") +
                  result.Verdict.remove(QRegularExpression(QStringLiteral("^Ошибка:\\s*")));
        else if (result.Verdict.isEmpty())
            why = QStringLiteral("%1 ничего не сообщила").arg(AnalyserProgramName());
        if (!why.isEmpty()) {
            failed = true;
            error = name + QStringLiteral(" - ") + why;
            return TCheckResult{};
        }
    } else {
        result.Verdict = QStringLiteral("Для битрейта %1 Kbps высота спектра должна быть примерно %2 кГц")
                             .arg(song.Performance.BitRate, ExpectedCutoff(song.Performance.BitRateInt));
    }
    step(90);

    if (DrawSpectrograms) {
        const QString sox = ToolPath(QStringLiteral("sox"));
        if (sox.isEmpty()) {
            Missing(QStringLiteral("не найдена программа sox (установите пакет Debian «sox»): спектрограммы не "
                                   "построены"));
        } else if (!picture.isEmpty()) {
            const TToolRunResult run =
                RunTool(sox, {wav, QStringLiteral("-n"), QStringLiteral("spectrogram"), QStringLiteral("-o"), picture},
                        {}, &stop);
            if (run.Succeeded() && QFileInfo(picture).size() > 0)
                result.Spectrogram = picture;
        }
    }
    step(101);
    return result;
}

QString TAudioChecker::ReportFileName(const QString& name, bool html)
{
    if (!QFileInfo(name).suffix().isEmpty())
        return name;
    return name + (html ? QStringLiteral(".htm") : QStringLiteral(".txt"));
}

QString TAudioChecker::TextReport() const
{
    QString text;
    for (const TCheckResult& r : FResults)
        text += r.Text() + QLatin1Char('\n');
    return text;
}

bool TAudioChecker::SaveTextReport(const QString& path, QString& error) const
{
    return SaveReportBytes(path, TextReport().toUtf8(), error);
}

bool TAudioChecker::SaveHtmlReport(const QString& path, QString& error) const
{
    const QFileInfo info(path);
    const QString folderName = info.completeBaseName() + QStringLiteral("_files");
    const QString folder = info.absolutePath() + QLatin1Char('/') + folderName;
    if (QFileInfo::exists(folder) || !QDir().mkdir(folder)) {
        error = QStringLiteral("Не удалось создать папку (%1)")
                    .arg(QFileInfo::exists(folder) ? QStringLiteral("%1 уже существует").arg(folder) : folder);
        return false;
    }
    QString html = QStringLiteral("<HTML>\n<HEAD><META charset=\"utf-8\"><STYLE>.item{font-family:Segoe UI; "
                                  "font-size:9pt;}</STYLE></HEAD>\n<BODY>\n");
    for (const TCheckResult& r : FResults) {
        html += QStringLiteral("<DIV class=item>\n") +
                HtmlEscaped(r.Text()).replace(QLatin1Char('\n'), QStringLiteral("<BR>")) + QStringLiteral("\n<BR>\n");
        if (!r.Spectrogram.isEmpty() && QFileInfo(r.Spectrogram).isFile()) {
            const QString name = QFileInfo(r.Spectrogram).fileName();
            const QString copy = folder + QLatin1Char('/') + name;
            QFile::remove(copy);
            if (!QFile::copy(r.Spectrogram, copy)) {
                error = QStringLiteral("Не удалось скопировать %1 в %2").arg(name, folder);
                QDir(folder).removeRecursively();   // made above, so ours
                return false;
            }
            // A relative address keeps the report and its folder movable together.
            const QString address =
                QString::fromUtf8(QUrl::toPercentEncoding(folderName) + '/' + QUrl::toPercentEncoding(name));
            html += QStringLiteral("<IMG src=\"%1\"/>\n").arg(address);
        }
        html += QStringLiteral("</DIV><BR>\n");
    }
    html += QStringLiteral("</BODY></HTML>\n");
    if (SaveReportBytes(path, html.toUtf8(), error))
        return true;
    QDir(folder).removeRecursively();
    return false;
}
