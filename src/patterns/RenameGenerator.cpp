#include "patterns/RenameGenerator.h"

#include "patterns/CueReferences.h"
#include "patterns/PatternEngine.h"
#include "patterns/SafeRename.h"
#include "platform/CodePage.h"
#include "platform/FileUtils.h"
#include "platform/UndoJournal.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

const QString kMain = QStringLiteral("Main");

QString FolderOf(const QString& path) { return path.left(path.size() - FileNameOnly(path).size()); }

// The name without its extension; a cue reference keeps its folder part.
QString BaseName(const QString& fileName, bool keepFolder)
{
    const QString name = keepFolder ? fileName : FileNameOnly(fileName);
    const QString ext = LowerExtension(name);
    return name.left(name.size() - ext.size());
}

QString CutWithoutSplittingPairs(const QString& text, int length)
{
    if (text.size() <= length)
        return text;
    qsizetype n = qMax(length, 0);
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

}   // namespace

void TRenameGenerator::LoadSettings(const TIniDocument& ini)
{
    const int width = ini.ReadInteger(kMain, QStringLiteral("FrmNmTrk"), 2);
    TrackWidth = width >= 1 && width <= 3 ? width : 2;
    const QString symbol = ini.ReadString(kMain, QStringLiteral("RSymbol"), QStringLiteral("_"));
    ReplaceSymbol = symbol.isEmpty() || IsNotAdmissibleChar(symbol.at(0)) ? QLatin1Char('_') : symbol.at(0);
}

void TRenameGenerator::SetTrackWidth(int width, TIniDocument* ini)
{
    TrackWidth = width >= 1 && width <= 3 ? width : 2;
    if (ini)
        ini->WriteInteger(kMain, QStringLiteral("FrmNmTrk"), TrackWidth);
}

QString TRenameGenerator::ReplaceSymbolPrompt()
{
    return QStringLiteral("Заменять недопустимые символы\r\\ / : * ? \" < > | в имени файла на:");
}

bool TRenameGenerator::SetReplaceSymbol(const QString& answer, TIniDocument* ini, QString* message)
{
    if (answer.isEmpty() || answer == QString(ReplaceSymbol))
        return true;
    // A line break or other control character would end up inside file names too.
    if (IsNotAdmissibleChar(answer.at(0)) || answer.at(0).unicode() < 32 || answer.at(0).isSurrogate()) {
        if (message)
            *message = QStringLiteral("Введен не допустимый символ. Будет присвоен символ \"") + ReplaceSymbol +
                       QLatin1Char('"');
        return false;
    }
    ReplaceSymbol = answer.at(0);
    if (ini)
        ini->WriteString(kMain, QStringLiteral("RSymbol"), QString(ReplaceSymbol));
    return true;
}

bool TRenameGenerator::LoadImportFile(const QString& fileName, QString* error)
{
    QStringList lines;
    if (!LoadTextLines(fileName, lines, error))
        return false;
    SetImportLines(lines);
    return true;
}

QString TRenameGenerator::NewBaseName(const TSong& song, const QString& current, int& nextLine) const
{
    QString name = current;
    if (Page == rpFromTag) {
        const QString expanded = ExpandPattern(AddTrackWidth(Mask, TrackWidth), song);
        if (!expanded.isEmpty())
            name = expanded;
        AdvancePatternCounter();
    } else if (Page == rpImport) {
        if (FImportLoaded && nextLine < FImportLines.size())
            name = FImportLines.at(nextLine++);
    }
    name = ChangeCase(FRules.RepText(name), FRules.CaseMode());
    ReplaceNotAdmissible(name, ReplaceSymbol);
    if (!UnicodeChars)
        name = AnsiToUnicode(UnicodeToAnsi(name));
    if (CutName)
        name = CutWithoutSplittingPairs(name, qBound(1, CutLength, 255));
    return name;
}

QString TRenameGenerator::CueReference(const QString& fileName) const
{
    if (CueFolder.isEmpty() || QFileInfo(fileName).isRelative())
        return fileName;
    return QDir(CueFolder).relativeFilePath(fileName);
}

QStringList TRenameGenerator::Preview(const TSongs& songs, const TSongListRows& rows)
{
    ResetPatternCounter();
    FCueEdit.clear();
    bool firstSelected = true;
    int nextLine = 0;
    QStringList captions;
    for (const TListRow& row : rows) {
        if (!HasSong(songs, row))
            continue;
        const TSong& song = songs[row.Song];
        const QString ext = LowerExtension(FileNameOnly(song.FileName));
        QString name = BaseName(Mode == imCUE ? CueReference(song.FileName) : song.FileName, Mode == imCUE);
        if (row.Selected && Mode == imFiles && Page != rpCue)
            name = NewBaseName(song, name, nextLine);
        if (row.Selected) {
            name = name.trimmed();
            if (firstSelected)
                FCueEdit = name + ext;
            firstSelected = false;
        }
        captions << name + ext;
    }
    return captions;
}

QStringList TRenameGenerator::CueCaptions(const TSongs& songs, const TSongListRows& rows, const QString& text) const
{
    QStringList captions;
    for (const TListRow& row : rows) {
        if (!HasSong(songs, row))
            continue;
        const TSong& song = songs[row.Song];
        captions << (row.Selected ? ExpandPattern(text, song) : CueReference(song.FileName));
    }
    return captions;
}

TBatchResult TRenameGenerator::Rename(TSongs& songs, const TSongListRows& rows, TProgressSink& progress)
{
    TBatchResult result;
    // One batch: an undo takes back the files and the sheets that name them together.
    TUndoBatch undo(QStringLiteral("Переименование файлов"));
    if (Mode == imCUE) {
        int position = 0;
        for (const TListRow& row : rows)
            if (row.Selected && HasSong(songs, row))
                ++position;
        progress.SetMaximum(position);
        position = 0;
        for (const TListRow& row : rows) {
            if (!row.Selected || !HasSong(songs, row))
                continue;
            TSong& song = songs[row.Song];
            progress.SetItem(FileNameOnly(song.FileName));
            progress.SetPosition(++position);
            if (progress.Stopped()) {
                result.Stopped = true;
                break;
            }
            const QString reference = ExpandPattern(FCueEdit, song);
            QString error;
            if (SetCueReference && SetCueReference(row.Song, reference, &error)) {
                song.FileName = CueFolder.isEmpty() ? reference
                                                    : QDir::cleanPath(QDir(CueFolder).absoluteFilePath(reference));
                ++result.Done;
            } else {
                result.AddFailure(QStringLiteral("Save error CUE (") + error + QLatin1Char(')'),
                                  song.FileName + QStringLiteral(": ") + error);
            }
        }
        return result;
    }
    if (Mode != imFiles)
        return result;

    const QStringList captions = Preview(songs, rows);
    QVector<TRenameJob> jobs;
    QVector<int> jobSongs;
    int captionIndex = -1;
    for (const TListRow& row : rows) {
        if (!HasSong(songs, row))
            continue;
        ++captionIndex;
        if (!row.Selected)
            continue;
        const QString& old = songs[row.Song].FileName;
        jobs.append({old, FolderOf(old) + captions.at(captionIndex)});
        jobSongs.append(row.Song);
    }
    undo.RollBackIfInterrupted();
    const QVector<TRenameOutcome> outcomes = RenameFilesSafely(jobs, progress);
    QHash<QString, QString> renamed;
    for (int i = 0; i < outcomes.size(); ++i) {
        const TRenameOutcome& o = outcomes[i];
        TSong& song = songs[jobSongs[i]];
        if (o.State == TRenameState::Skipped)
            result.Stopped = true;
        if (o.State == TRenameState::Renamed || o.State == TRenameState::Unchanged)
            ++result.Done;
        if (o.State == TRenameState::Failed)
            result.AddFailure(FileNameOnly(jobs[i].OldPath) + QStringLiteral(" (") + o.Error + QLatin1Char(')'),
                              jobs[i].OldPath + QStringLiteral(": ") + o.Error);
        if (o.FinalPath != song.FileName && !o.FinalPath.isEmpty()) {
            renamed.insert(song.FileName, o.FinalPath);
            song.FileName = o.FinalPath;
        }
    }
    if (renamed.isEmpty())
        return result;
    QStringList updated;
    for (const QString& sheet : CueSheets) {
        QString error;
        if (UpdateCueSheetReferences(sheet, renamed, &error)) {
            updated << sheet;
            continue;
        }
        result.AddFailure(FileNameOnly(sheet) + QStringLiteral(" (") + error + QLatin1Char(')'),
                          sheet + QStringLiteral(": ") + error);
        TakeBackRenames(songs, jobSongs, renamed, updated, result);
        break;
    }
    return result;
}

void TRenameGenerator::TakeBackRenames(TSongs& songs, const QVector<int>& jobSongs,
                                       const QHash<QString, QString>& renamed, const QStringList& updatedSheets,
                                       TBatchResult& result)
{
    // A sheet that names files by names they no longer have is worse than no rename: everything this batch
    // did, the sheets already written included, is taken back.
    QHash<QString, QString> whereNow;   // new path -> where that file is now
    const TUndoResult back = RollBackActiveBatch();
    if (back.Found) {
        for (auto it = renamed.cbegin(); it != renamed.cend(); ++it) {
            bool stayed = false;
            for (const QString& line : back.Refused)
                stayed = stayed || line.startsWith(it.value() + QStringLiteral(": "));
            whereNow.insert(it.value(), stayed ? it.value() : it.key());
        }
        for (const QString& line : back.Refused)
            result.AddFailure(line, line);
    } else {
        // No journal to take it back from: the files are moved back, the sheets pointed back at them.
        QVector<TRenameJob> reverse;
        QHash<QString, QString> inverse;
        for (auto it = renamed.cbegin(); it != renamed.cend(); ++it) {
            reverse.append({it.value(), it.key()});
            inverse.insert(it.value(), it.key());
        }
        TNullProgress quiet;
        const QVector<TRenameOutcome> outcomes = RenameFilesSafely(reverse, quiet);
        for (int i = 0; i < outcomes.size(); ++i) {
            whereNow.insert(reverse[i].OldPath, outcomes[i].FinalPath);
            if (outcomes[i].State == TRenameState::Failed)
                result.AddFailure(FileNameOnly(reverse[i].OldPath) + QStringLiteral(" (") + outcomes[i].Error +
                                      QLatin1Char(')'),
                                  reverse[i].OldPath + QStringLiteral(": ") + outcomes[i].Error);
        }
        for (const QString& sheet : updatedSheets) {
            QString error;
            if (!UpdateCueSheetReferences(sheet, inverse, &error))
                result.AddFailure(FileNameOnly(sheet) + QStringLiteral(" (") + error + QLatin1Char(')'),
                                  sheet + QStringLiteral(": ") + error);
        }
    }
    // The songs follow the disk.
    for (int song : jobSongs) {
        QString& fileName = songs[song].FileName;
        const auto it = whereNow.constFind(fileName);
        if (it != whereNow.cend() && *it != fileName) {
            fileName = *it;
            --result.Done;
        }
    }
}
