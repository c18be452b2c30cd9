#include "patterns/TagGenerator.h"

#include "metadata/SongFields.h"
#include "metadata/SongIO.h"
#include "patterns/FailureText.h"
#include "patterns/PatternEngine.h"
#include "platform/FileSync.h"
#include "platform/FileUtils.h"
#include "platform/UndoJournal.h"

QString ReduceLikeFileName(const QString& caption)
{
    const qsizetype cut = qMax(qMax(caption.lastIndexOf(PathSeparator()), caption.lastIndexOf(QLatin1Char('/'))),
                               caption.lastIndexOf(QLatin1Char(':')));
    QString name = caption.mid(cut + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

QStringList TTagGenerator::PageCaptions(TInterfaceMode mode)
{
    if (mode == imIPod)
        return {QStringLiteral("Из тега"), QStringLiteral("Импорт")};
    return {QStringLiteral("Имя файла"), QStringLiteral("Из тега"), QStringLiteral("Импорт")};
}

TTagSourcePage TTagGenerator::PageForButton(TInterfaceMode mode, int button)
{
    return TTagSourcePage(qBound(0, button + (mode == imIPod ? 1 : 0), 2));
}

bool TTagGenerator::LoadImportFile(const QString& fileName, QString* error)
{
    QStringList lines;
    if (!LoadTextLines(fileName, lines, error))
        return false;
    SetImportLines(lines, fileName);
    return true;
}

void TTagGenerator::SetImportLines(const QStringList& lines, const QString& fileName)
{
    FImportLines = lines;
    FImportFile = fileName;
    FImportLoaded = true;
}

QString TTagGenerator::ActiveMask() const
{
    switch (Page) {
    case tpFromTag: return TagMask;
    case tpImport: return ImportMask;
    default: return FileMask;
    }
}

QString TTagGenerator::ColumnCaption() const
{
    switch (Page) {
    case tpFromTag: return QStringLiteral("Строка из тега");
    case tpImport: return QStringLiteral("Текстовый файл ") + FileNameOnly(FImportFile);
    default: return QStringLiteral("Имя");
    }
}

QVector<TTagPreviewRow> TTagGenerator::Preview(const TSongs& songs, const TSongListRows& rows) const
{
    QVector<TTagPreviewRow> preview;
    const QString mask = ActiveMask();
    const std::vector<QString TSong::*> named = MaskFields(mask);
    int nextLine = 0;
    for (const TListRow& row : rows) {
        if (!HasSong(songs, row))
            continue;
        const TSong& song = songs[row.Song];
        TTagPreviewRow item;
        item.Song = row.Song;
        item.Caption = FileNameOnly(song.FileName);
        item.Result = song;
        if (row.Selected) {
            if (Page == tpFromTag) {
                const QString built = ExpandPattern(TagPattern, song);
                if (!built.isEmpty())
                    item.Caption = built;
            } else if (Page == tpImport && FImportLoaded && nextLine < FImportLines.size()) {
                item.Caption = FImportLines.at(nextLine++);
            }
            ParseNameByMask(mask, ReduceLikeFileName(item.Caption), item.Result);
            for (QString TSong::*field : named) {
                QString& value = item.Result.*field;
                value = ChangeCase(FRules.RepText(value), FRules.CaseMode());
            }
            // A cue sheet's track numbers are its order; the track column stays as it is.
            if (Mode == imCUE)
                item.Result.Track = song.Track;
        }
        preview.append(item);
    }
    return preview;
}

TBatchResult TTagGenerator::Save(TSongs& songs, const TSongListRows& rows, TProgressSink& progress) const
{
    TBatchResult result;
    // A mask that names nothing changes nothing: no file is written, not even with its own values.
    if (ActiveMask().trimmed().isEmpty())
        return result;
    TUndoBatch undo(QStringLiteral("Теги из имён файлов"));
    const QVector<TTagPreviewRow> preview = Preview(songs, rows);
    int selected = 0;
    for (const TListRow& row : rows)
        if (row.Selected && HasSong(songs, row))
            ++selected;
    progress.SetMaximum(selected);
    int position = 0;
    int previewIndex = -1;
    for (const TListRow& row : rows) {
        if (!HasSong(songs, row))
            continue;
        ++previewIndex;
        if (!row.Selected)
            continue;
        TSong copy = songs[row.Song];
        progress.SetItem(FileNameOnly(copy.FileName));
        progress.SetPosition(++position);
        if (progress.Stopped()) {
            result.Stopped = true;
            break;
        }
        bool changed = false;
        // A field the file (or sheet) has no place for is kept as it was and named in a failure line.
        QStringList notStored;
        for (int f = 0; f < ReverseFieldNames().size(); ++f) {
            QString TSong::*field = ReverseField(f);
            const QString& value = preview[previewIndex].Result.*field;
            if (copy.*field == value)
                continue;
            if ((Mode == imFiles || Mode == imCUE) && !SongFieldStored(copy.FileName, field, Mode == imCUE)) {
                notStored << QString::fromUtf8(FindSongField(field)->Caption);
                continue;
            }
            changed = true;
            copy.*field = value;
        }
        if (!notStored.isEmpty()) {
            const QString reason =
                QStringLiteral("в файлах этого типа нет места для полей: ") + notStored.join(QStringLiteral(", "));
            result.AddFailure(FileNameOnly(copy.FileName) + QStringLiteral(" (") + reason + QLatin1Char(')'),
                              copy.FileName + QStringLiteral(": ") + reason);
        }
        if (!changed) {
            if (notStored.isEmpty())
                ++result.Done;
            continue;
        }
        bool ok = false;
        QString reason;
        if (Mode == imFiles) {
            ok = WriteSong(copy.FileName, copy);
            reason = RussianFailureText(LastWriteError());
            if (!ok && reason.isEmpty() && !FindSongFormat(copy.FileName))
                reason = QStringLiteral("файлы этого типа не записываются");
        } else if (WriteOther) {
            ok = WriteOther(row.Song, copy);
            reason = RussianFailureText(LastWriteError());
        } else {
            reason = QStringLiteral("этот источник не записывается");
        }
        if (ok) {
            songs[row.Song] = copy;
            if (notStored.isEmpty())
                ++result.Done;
        } else {
            result.AddFailure(FileNameOnly(copy.FileName),
                              reason.isEmpty() ? copy.FileName : copy.FileName + QStringLiteral(": ") + reason);
        }
    }
    QString syncError;
    if (!SyncChangedFiles(&syncError))
        result.AddFailure(syncError, syncError);
    return result;
}
