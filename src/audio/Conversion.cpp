// The conversion job: names and folders in list order on the calling thread, decode and encode on workers.
#include "audio/Conversion.h"

#include "audio/AudioSteps.h"
#include "metadata/CoverPicture.h"
#include "metadata/Covers.h"
#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "patterns/PatternEngine.h"
#include "platform/FileSync.h"
#include "platform/FileUtils.h"
#include "platform/NewFile.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const TConvertTargetInfo kTargets[kConvertTargetCount] = {
    {QStringLiteral("wav"), QStringLiteral("Wav"), QStringLiteral(".wav"), QString(), QString()},
    {QStringLiteral("mp3"), QStringLiteral("Mp3"), QStringLiteral(".mp3"), QStringLiteral("-b 192 -m j"),
     QStringLiteral("lame")},
    {QStringLiteral("flac"), QStringLiteral("Flac"), QStringLiteral(".flac"), QStringLiteral("-5"),
     QStringLiteral("flac")},
    {QStringLiteral("alac"), QStringLiteral("Alac"), QStringLiteral(".m4a"), QString(), QStringLiteral("ffmpeg")},
    {QStringLiteral("ape"), QStringLiteral("Ape"), QStringLiteral(".ape"), QStringLiteral("-c2000"),
     QStringLiteral("jmac.jar")},
    {QStringLiteral("ogg"), QStringLiteral("Ogg"), QStringLiteral(".ogg"), QStringLiteral("-q3"),
     QStringLiteral("oggenc")},
    {QStringLiteral("wma"), QStringLiteral("Wma"), QStringLiteral(".wma"), QStringLiteral("-c std -m cbr -b128"),
     QStringLiteral("ffmpeg")},
    {QStringLiteral("aac"), QStringLiteral("Aac"), QStringLiteral(".m4a"), QStringLiteral("-V91"),
     QStringLiteral("ffmpeg")},
    {QStringLiteral("opus"), QStringLiteral("Opus"), QStringLiteral(".opus"), QStringLiteral("--bitrate 128"),
     QStringLiteral("opusenc")},
};

std::atomic<int> gWavCounter{0};

// Creates Path with its missing parents; the system's text for the first failure.
bool MakeFolder(const QString& path, QString& error)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    const QStringList parts = clean.split(QLatin1Char('/'));
    QString prefix;
    for (const QString& part : parts) {
        prefix += part.isEmpty() && prefix.isEmpty() ? QStringLiteral("/") : part;
        if (!part.isEmpty() && !QFileInfo(prefix).isDir()) {
            if (::mkdir(QFile::encodeName(prefix).constData(), 0777) != 0 && errno != EEXIST) {
                error = QString::fromLocal8Bit(std::strerror(errno));
                return false;
            }
        }
        if (!prefix.endsWith(QLatin1Char('/')))
            prefix += QLatin1Char('/');
    }
    if (QFileInfo(clean).isDir())
        return true;
    error = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    return false;
}

bool Taken(const QString& path, const QSet<QString>& reserved)
{
    return reserved.contains(path) || QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// UniqueFileName, also passing over the names earlier songs of this job hold but have not written yet.
QString UniqueReserved(const QString& path, const QSet<QString>& reserved)
{
    if (!Taken(path, reserved))
        return path;
    const QString ext = LowerExtension(path).isEmpty() ? QString() : path.mid(path.lastIndexOf(QLatin1Char('.')));
    const QString stem = path.left(path.size() - ext.size());
    for (int n = 1;; ++n) {
        QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext);
        if (!Taken(candidate, reserved))
            return candidate;
    }
}

enum class TOggKind { Vorbis, Opus, Flac };

TOggKind SniffOgg(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return TOggKind::Vorbis;
    const QByteArray head = file.read(128);
    if (head.contains("OpusHead"))
        return TOggKind::Opus;
    if (head.contains("\177FLAC"))
        return TOggKind::Flac;
    return TOggKind::Vorbis;
}

// Images decoded whole for the tracks cut out of them, shared by the tasks of one job.
struct TDecodedImage {
    std::mutex Decoding;   // held while the image is decoded; later tasks wait for it
    bool Tried = false;
    QString Wav;
    QString Error;
    int Users = 0;   // tasks still to cut from it; the last one removes the WAV
};
struct TDecodedImages {
    std::mutex Lock;
    std::map<QString, std::shared_ptr<TDecodedImage>> Images;
};

struct TTask {
    int Index = 0;
    TSong Song;
    TAudioRange Range;
    TDecodedImages* Images = nullptr;
    QString Output;
    QString Made;   // the encoded file under its temporary name beside Output
    std::atomic<int> Decode{0};
    std::atomic<int> Encode{0};
    std::atomic<bool> Finished{false};
    std::thread Thread;
    bool Ok = false;
    bool Stopped = false;
    QString Error;
};

QString Line(const QString& source, const QString& what, const QString& reason)
{
    return FileNameOnly(source) + QStringLiteral(" (") + what +
           (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason) + QLatin1Char(')');
}

// Decodes Source by its extension into Wav; false when no WAV came of it.
bool DecodeByExtension(const QString& source, const QString& ext, const QString& wav, TStepControl& control,
                       std::atomic<int>& slot)
{
    if (ext == QLatin1String(".mp3"))
        return DecodeMp3(source, wav, control);
    if (ext == QLatin1String(".ogg") || ext == QLatin1String(".oga")) {
        switch (SniffOgg(source)) {
        case TOggKind::Opus: return DecodeOpus(source, wav, control);
        case TOggKind::Flac: return DecodeFlac(source, wav, QStringLiteral("--ogg"), control);
        case TOggKind::Vorbis: break;
        }
        return DecodeOgg(source, wav, control);
    }
    if (ext == QLatin1String(".opus"))
        return DecodeOpus(source, wav, control);
    if (ext == QLatin1String(".flac"))
        return DecodeFlac(source, wav, QString(), control);
    if (ext == QLatin1String(".mp4") || ext == QLatin1String(".m4a") || ext == QLatin1String(".m4b")) {
        if (DecodeAlac(source, wav, control) || control.Stopped)
            return !control.Stopped;
        slot = 0;   // the second attempt starts the bar of this run again
        return DecodeAac(source, wav, control);
    }
    if (ext == QLatin1String(".ape"))
        return DecodeApe(source, wav, control);
    if (ext == QLatin1String(".wma"))
        return DecodeWma(source, wav, control);
    if (ext == QLatin1String(".aif") || ext == QLatin1String(".aiff") || ext == QLatin1String(".aifc"))
        return DecodeAiff(source, wav, control);
    if (ext == QLatin1String(".cda")) {
        // One drive reads one track at a time, whatever the number of jobs.
        static std::mutex drive;
        const std::lock_guard<std::mutex> lock(drive);
        const TCdaDecoder decoder = CdaDecoder();
        if (!decoder) {
            control.Error = QStringLiteral("нет привода компакт-дисков");
            return false;
        }
        return decoder(source, wav, control);
    }
    control.Error = ext.isEmpty() ? QStringLiteral("нет декодера для файлов без расширения")
                                  : QStringLiteral("нет декодера для файлов %1").arg(ext);
    return false;
}

}   // namespace

bool EncodeToTarget(const TConvertSettings& s, const QString& input, const QString& out, TStepControl& control)
{
    switch (s.Target) {
    case TConvertTarget::Wav: return MoveWav(input, out, control);
    case TConvertTarget::Mp3: return EncodeMp3(input, out, s.Options, control);
    case TConvertTarget::Flac: return EncodeFlac(input, out, s.Options, control);
    case TConvertTarget::Alac: return EncodeAlac(input, out, s.Options, control);
    case TConvertTarget::Ape: return EncodeApe(input, out, s.Options, control);
    case TConvertTarget::Ogg: return EncodeOgg(input, out, s.Options, control);
    case TConvertTarget::Wma: return EncodeWma(input, out, s.Options, control);
    case TConvertTarget::Aac: return EncodeAac(input, out, s.Options, s.AacCodec, control);
    case TConvertTarget::Opus: return EncodeOpus(input, out, s.Options, control);
    }
    return false;
}

namespace {

// The task's part of the source into Wav: FLAC seeks, a WAV is cut as it is, anything else is decoded whole
// once for every track of the job and cut from that.
bool DecodeRange(TTask& task, const QString& source, const QString& ext, const QString& wav, TStepControl& control,
                 const std::atomic<bool>& stop)
{
    if (ext == QLatin1String(".flac"))
        return DecodeFlacRange(source, wav, task.Range, control);
    if (ext == QLatin1String(".wav"))
        return CutWav(source, wav, task.Range, control);
    std::shared_ptr<TDecodedImage> image;
    {
        const std::lock_guard<std::mutex> guard(task.Images->Lock);
        image = task.Images->Images[source];
    }
    bool ok = false;
    {
        const std::lock_guard<std::mutex> decoding(image->Decoding);
        if (!image->Tried && !stop) {
            image->Wav = QStringLiteral("%1/convert-%2.wav").arg(WorkTempFolder()).arg(gWavCounter.fetch_add(1));
            QFile::remove(image->Wav);
            image->Tried = DecodeByExtension(source, ext, image->Wav, control, task.Decode) || !control.Stopped;
            image->Error = control.Error;
            if (!image->Tried)
                QFile::remove(image->Wav);
        }
        if (stop) {
            control.Stopped = true;
        } else if (!QFileInfo(image->Wav).isFile()) {
            control.Error = image->Error;
        } else {
            control.Progress = nullptr;
            ok = CutWav(image->Wav, wav, task.Range, control);
        }
    }
    const std::lock_guard<std::mutex> guard(task.Images->Lock);
    if (--image->Users <= 0 && !image->Wav.isEmpty())
        QFile::remove(image->Wav);
    return ok;
}

void Work(TTask& task, const TConvertSettings& settings, const std::atomic<bool>& stop)
{
    const QString source = task.Song.FileName;
    const QString ext = LowerExtension(source);
    TStepControl control;
    control.Stop = &stop;
    control.Progress = [&task](int value) {
        task.Decode = value;
        return false;
    };
    QString input = source;
    QString wav;
    const bool cut = !task.Range.Whole();
    const bool direct = !cut && (ext == QLatin1String(".wav") ||
                                 (ext == QLatin1String(".flac") && settings.Target == TConvertTarget::Flac));
    if (direct) {
        task.Decode = 100;
    } else {
        // Each song its own WAV in the private folder: parallel jobs and other programs never share one.
        wav = QStringLiteral("%1/convert-%2.wav").arg(WorkTempFolder()).arg(gWavCounter.fetch_add(1));
        QFile::remove(wav);
        const bool decoded = cut ? DecodeRange(task, source, ext, wav, control, stop)
                                 : DecodeByExtension(source, ext, wav, control, task.Decode);
        task.Decode = 100;
        if (control.Stopped || stop) {
            task.Stopped = true;
            QFile::remove(wav);
            return;
        }
        if (!decoded) {
            task.Error = Line(source, QStringLiteral("временный файл не создан"), control.Error);
            QFile::remove(wav);
            return;
        }
        input = wav;
    }
    control.Progress = [&task](int value) {
        task.Encode = value;
        return false;
    };
    // The new file is tagged under its temporary name and only then gets its own.
    control.KeepPrivate = true;
    const bool encoded = EncodeToTarget(settings, input, task.Output, control);
    task.Encode = 100;
    if (!wav.isEmpty())
        QFile::remove(wav);
    if (control.Stopped || stop) {
        if (encoded)
            QFile::remove(control.Made);
        task.Stopped = true;
        return;
    }
    if (!encoded) {
        task.Error = Line(source, QStringLiteral("ошибка конвертирования"), control.Error);
        return;
    }
    task.Made = control.Made;
    task.Ok = true;
}

// Tags and cover go into the new file on the calling thread: cover copies pass through the one shared
// picture, and some tag writers start helper programs of their own.
QString CopyTags(const TSong& song, const QString& output)
{
    QStringList problems;
    // A song without any field has nothing to carry over (and some writers refuse an empty tag).
    const auto& table = SongFieldTable();
    const bool anyField =
        std::any_of(table.begin(), table.end(), [&](const TSongFieldInfo& f) { return !(song.*f.Member).isEmpty(); });
    if (anyField && !WriteSong(output, song))
        problems << QStringLiteral("теги не записаны") +
                        (LastWriteError().isEmpty() ? QString() : QStringLiteral(": ") + LastWriteError());
    TCoverPicture& picture = CoverPicture();
    const TCoverPicture kept = picture;   // the editor's picture must survive the conversion
    picture.Clear();
    if (ReadCover(song.FileName) && !WriteCover(output))
        problems << QStringLiteral("обложка не записана") +
                        (LastWriteError().isEmpty() ? QString() : QStringLiteral(": ") + LastWriteError());
    picture = kept;
    return problems.join(QStringLiteral("; "));
}

}   // namespace

namespace {

std::mutex gCdaMutex;
TCdaDecoder gCdaDecoder;

}   // namespace

void SetCdaDecoder(TCdaDecoder decoder)
{
    const std::lock_guard<std::mutex> lock(gCdaMutex);
    gCdaDecoder = std::move(decoder);
}

TCdaDecoder CdaDecoder()
{
    const std::lock_guard<std::mutex> lock(gCdaMutex);
    return gCdaDecoder;
}

const TConvertTargetInfo& ConvertTargetInfo(TConvertTarget target) { return kTargets[int(target)]; }

bool ConvertTargetFromName(const QString& name, TConvertTarget& target)
{
    for (int i = 0; i < kConvertTargetCount; ++i) {
        if (kTargets[i].Name.compare(name, Qt::CaseInsensitive) == 0) {
            target = TConvertTarget(i);
            return true;
        }
    }
    return false;
}

int ConversionJobCount(int jobs) { return jobs > 0 ? jobs : qMax(1, QThread::idealThreadCount()); }

QChar OutputNameSymbol(const QString& setting)
{
    if (setting.isEmpty())
        return QLatin1Char('_');
    const QChar c = setting.at(0);
    if (IsNotAdmissibleChar(c) || c.unicode() < 0x20 || c.isSurrogate() || c == QLatin1Char('.'))
        return QLatin1Char('_');
    return c;
}

QString ConvertOutputBase(const QString& folder, const QString& pattern, const TSong& song, QChar symbol)
{
    // Expanded token by token, as ExpandPattern does, so that a value's characters are told from the pattern's.
    QString name;
    std::vector<bool> fromValue;
    const auto add = [&](const QString& text, bool value) {
        for (QChar c : text) {
            if (value && (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20))
                c = symbol;
            else if (!value && c == QLatin1Char('\\'))
                c = QLatin1Char('/');
            name += c;
            fromValue.push_back(value);
        }
    };
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = pattern.indexOf(QLatin1Char('<'), pos);
        const qsizetype close = open < 0 ? -1 : pattern.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0) {
            add(pattern.mid(pos), false);
            break;
        }
        add(pattern.mid(pos, open - pos), false);
        add(ExpandPattern(pattern.mid(open, close - open + 1), song), true);
        pos = close + 1;
    }
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name.at(i) != QLatin1Char('/'))
            continue;
        QString part = name.mid(start, i - start);
        // A value must not make a hidden name, nor "." or "..".
        if (!part.isEmpty() && part.at(0) == QLatin1Char('.') && fromValue[size_t(start)])
            part[0] = symbol;
        // An empty field between two separators would leave "//" in every name shown.
        if (!part.isEmpty() || i == name.size())
            parts << part;
        start = i + 1;
    }
    if (parts.last().isEmpty())
        parts.last() = QStringLiteral("track");
    QString base = folder;
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QString path = base + parts.join(QLatin1Char('/'));
    const QString clean = QDir::cleanPath(path);
    const QString root = QDir::cleanPath(folder.isEmpty() ? QStringLiteral(".") : folder);
    const bool under = folder.isEmpty() ? !QDir::isAbsolutePath(clean) && clean != QLatin1String("..") &&
                                              !clean.startsWith(QLatin1String("../"))
                                        : clean.startsWith(root == QLatin1String("/") ? root : root + QLatin1Char('/'));
    if (!under || clean.endsWith(QLatin1String("/..")) || clean == root)
        return QString();
    return path;
}

TConversionJob::TConversionJob(const TConvertSettings& settings) : FSettings(settings) {}

QString TConversionJob::ErrorText() const
{
    QString text;
    for (const TConvertResult& r : FResults) {
        if (!r.Error.isEmpty())
            text += r.Error + QLatin1Char('\n');
    }
    if (!FFatal.isEmpty())
        text += FFatal + QLatin1Char('\n');
    return text;
}

void TConversionJob::Run(const std::vector<TSong>& songs, TProgressSink& progress)
{
    const int count = int(songs.size());
    const int perSong = FSettings.Target == TConvertTarget::Wav ? 100 : 200;
    const int workers = ConversionJobCount(FSettings.Jobs);
    const QString extension = ConvertTargetInfo(FSettings.Target).Extension;
    FResults.assign(size_t(count), TConvertResult());
    FFatal.clear();
    FStopped = FAborted = false;
    progress.SetMaximum(perSong * count);
    progress.SetPosition(0);

    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable finished;
    std::vector<std::unique_ptr<TTask>> running;
    QSet<QString> reserved;
    TDecodedImages images;
    for (int i = 0; i < count && size_t(i) < Ranges.size(); ++i) {
        const QString ext = LowerExtension(songs[size_t(i)].FileName);
        if (!Ranges[size_t(i)].Whole() && ext != QLatin1String(".flac") && ext != QLatin1String(".wav")) {
            auto& image = images.Images[songs[size_t(i)].FileName];
            if (!image)
                image = std::make_shared<TDecodedImage>();
            ++image->Users;
        }
    }
    std::vector<bool> settled(size_t(count), false);
    int next = 0, reported = 0, doneSongs = 0;

    const auto settle = [&](int index) {
        settled[size_t(index)] = true;
        ++doneSongs;
    };
    // Everything before a song that can run happens here, in list order, so names and errors come out as a
    // one-at-a-time run would give them.
    const auto dispatch = [&](int index) {
        const TSong& song = songs[size_t(index)];
        TConvertResult& result = FResults[size_t(index)];
        result.Source = song.FileName;
        progress.SetItem(FileNameOnly(song.FileName));
        const QString pattern = size_t(index) < Patterns.size() && !Patterns[size_t(index)].isEmpty()
                                    ? Patterns[size_t(index)]
                                    : FSettings.Pattern;
        const QString base = ConvertOutputBase(FSettings.Folder, pattern, song, FSettings.ReplaceSymbol);
        const auto refuse = [&](const QString& why) {
            result.Error = FileNameOnly(song.FileName) + QStringLiteral(" (") + why + QLatin1Char(')');
            result.Done = true;
            settle(index);
        };
        if (base.isEmpty()) {
            refuse(QStringLiteral("имя файла по шаблону выходит за папку %1").arg(FSettings.Folder));
            return;
        }
        QString error;
        if (!MakeFolder(QFileInfo(base).absolutePath(), error)) {
            FFatal = QStringLiteral("не удалось создать папку (") + error + QLatin1Char(')');
            FAborted = true;
            return;
        }
        // Told before any tool runs: a folder we may not write to, or a name too long for the file system.
        const QString folder = QFileInfo(base).absolutePath();
        if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
            refuse(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        const long nameMax = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
        if (QFile::encodeName(QFileInfo(base + extension).fileName()).size() > (nameMax > 0 ? nameMax : 255)) {
            refuse(QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)));
            return;
        }
        const TAudioRange range = size_t(index) < Ranges.size() ? Ranges[size_t(index)] : TAudioRange();
        if (FSettings.Target == TConvertTarget::Wav && LowerExtension(song.FileName) == QLatin1String(".wav") &&
            range.Whole()) {
            result.Error = FileNameOnly(song.FileName) + QStringLiteral(" (Нет возможность конвертировать WAV в WAV)");
            result.Done = true;
            settle(index);
            return;
        }
        auto task = std::make_unique<TTask>();
        task->Index = index;
        task->Song = song;
        task->Range = range;
        task->Images = &images;
        task->Output = UniqueReserved(base + extension, reserved);
        reserved.insert(task->Output);
        TTask* raw = task.get();
        task->Thread = std::thread([raw, this, &stop, &lock, &finished] {
            Work(*raw, FSettings, stop);
            {
                std::lock_guard<std::mutex> guard(lock);
                raw->Finished = true;
            }
            finished.notify_all();
        });
        running.push_back(std::move(task));
    };
    const auto complete = [&](TTask& task) {
        task.Thread.join();
        TConvertResult& result = FResults[size_t(task.Index)];
        reserved.remove(task.Output);
        if (task.Stopped) {
            settled[size_t(task.Index)] = true;   // neither done nor reported
            ++doneSongs;
            return;
        }
        result.Done = true;
        if (task.Ok) {
            // A song whose tags could not be written leaves no file: an untagged copy is not what was asked for.
            QString problems = CopyTags(task.Song, task.Made);
            // The tags are on the disk before the file has its name.
            QString unsynced;
            if (problems.isEmpty() && !SyncChangedFiles(&unsynced))
                problems = QStringLiteral("теги не записаны: ") + unsynced;
            QString placed;
            if (problems.isEmpty() && !PlaceNewFile(task.Made, task.Output, &placed, &problems))
                problems = QStringLiteral("файл не сохранён: ") + problems;
            if (problems.isEmpty()) {
                result.Output = placed;
            } else {
                QFile::remove(task.Made);
                result.Error = FileNameOnly(task.Song.FileName) + QStringLiteral(" (") + problems + QLatin1Char(')');
            }
        } else {
            result.Error = task.Error;
        }
        settle(task.Index);
    };

    for (;;) {
        if (progress.Stopped())
            stop = true;
        while (!stop && !FAborted && next < count && int(running.size()) < workers)
            dispatch(next++);
        for (auto it = running.begin(); it != running.end();) {
            if ((*it)->Finished) {
                complete(**it);
                it = running.erase(it);
            } else {
                ++it;
            }
        }
        while (reported < count && settled[size_t(reported)]) {
            if (SongFinished && FResults[size_t(reported)].Done)
                SongFinished(reported, FResults[size_t(reported)]);
            ++reported;
        }
        int position = doneSongs * perSong;
        for (const auto& task : running)
            position += task->Decode + (perSong > 100 ? task->Encode.load() : 0);
        progress.SetPosition(position);
        if (running.empty() && (stop || FAborted || next >= count))
            break;
        std::unique_lock<std::mutex> guard(lock);
        finished.wait_for(guard, std::chrono::milliseconds(30), [&] {
            for (const auto& task : running)
                if (task->Finished)
                    return true;
            return false;
        });
    }
    // Songs a stop or a folder failure never reached leave their images here.
    for (const auto& entry : images.Images)
        if (!entry.second->Wav.isEmpty())
            QFile::remove(entry.second->Wav);
    FStopped = stop;
}
