#include "ui/window/UndoLogDialog.h"

#include "platform/FileSync.h"
#include "ui/window/MainWindow.h"
#include "ui/window/Messages.h"
#include "ui/window/Progress.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kCaption = QStringLiteral("Отмена изменения");

QString TimeText(const QDateTime& time) { return time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")); }

// The status line after an undo: what was put back, and each file left alone with its reason.
TOutcome UndoOutcome(const TUndoResult& result, const QString& flushError)
{
    TOutcome outcome(QStringLiteral("Восстановлено файлов и папок"), QStringLiteral("восстановлено"));
    outcome.Count = result.Restored;
    outcome.Total = int(result.Restored + result.Refused.size());
    outcome.Failures = result.Refused;
    if (!flushError.isEmpty())
        outcome.Failures << QStringLiteral("ошибка записи на диск: ") + flushError;
    return outcome;
}

// Runs the undo behind the progress window and tells what it did.
void RunUndo(QWidget* parent, const TUndoBatchInfo& batch, const std::function<void()>& afterUndo)
{
    const QString question = QStringLiteral("Отменить «%1» от %2?\r\nФайлов и папок: %3. Файлы, изменённые после "
                                            "этого, останутся как есть.")
                                 .arg(batch.Operation, TimeText(batch.Time))
                                 .arg(batch.Files);
    if (!AskQuestion(parent, kCaption, question))
        return;
    TProgress* progress = TProgress::Init(parent);
    const TUndoResult result = UndoBatch(batch.Id, progress);
    QString flushError;
    const bool flushed = SyncChangedFiles(&flushError);
    progress->Finish();
    if (afterUndo)
        afterUndo();
    ShowOutcome(parent, UndoOutcome(result, flushed ? QString() : flushError));
    QString text = UndoResultText(result);
    if (!flushed)
        text += QStringLiteral("\r\nОшибка записи на диск: ") + flushError;
    const bool clean = result.Found && result.Refused.isEmpty() && flushed;
    ShowMessageBox(parent, clean ? QMessageBox::Information : QMessageBox::Warning, kCaption, text);
}

}   // namespace

QStringList UndoBatchRow(const TUndoBatchInfo& batch)
{
    QString state;
    if (batch.Undone)
        state = QStringLiteral("отменено");
    else if (!batch.Complete)
        state = QStringLiteral("прервано");
    return {TimeText(batch.Time), batch.Operation, QString::number(batch.Files), state};
}

QString UndoResultText(const TUndoResult& result)
{
    if (!result.Found)
        return QStringLiteral("Запись об изменении не найдена в журнале.");
    QString text = QStringLiteral("Восстановлено файлов и папок: %1.").arg(result.Restored);
    if (!result.ChangedSince.isEmpty()) {
        text += QStringLiteral("\r\n\r\nИзменены после этого и оставлены как есть:");
        for (const QString& path : result.ChangedSince)
            text += QStringLiteral("\r\n") + path;
    }
    QStringList others = result.Refused;
    for (const QString& path : result.ChangedSince)
        for (qsizetype i = others.size() - 1; i >= 0; --i)
            if (others[i].startsWith(path + QStringLiteral(": ")))
                others.removeAt(i);
    if (!others.isEmpty()) {
        text += QStringLiteral("\r\n\r\nНе удалось восстановить:");
        for (const QString& line : others)
            text += QStringLiteral("\r\n") + line;
    }
    return text;
}

void UndoLastChange(QWidget* parent, const std::function<void()>& afterUndo)
{
    // An undo another copy of the program left half done is finished before anything else is taken back.
    const QVector<TRecoveredBatch> finished = FinishInterruptedBatches();
    if (!finished.isEmpty()) {
        QString flushError;
        const bool flushed = SyncChangedFiles(&flushError);
        if (afterUndo)
            afterUndo();
        ShowOutcome(parent, UndoOutcome(finished.first().Result, flushed ? QString() : flushError));
        QString text = QStringLiteral("Закончена прерванная отмена.\r\n") + UndoResultText(finished.first().Result);
        if (!flushed)
            text += QStringLiteral("\r\nОшибка записи на диск: ") + flushError;
        ShowMessageBox(parent,
                       flushed && finished.first().Result.Refused.isEmpty() ? QMessageBox::Information
                                                                            : QMessageBox::Warning,
                       kCaption, text);
        return;
    }
    const QString id = LastUndoableBatch();
    for (const TUndoBatchInfo& batch : ListUndoBatches())
        if (batch.Id == id && !id.isEmpty()) {
            RunUndo(parent, batch, afterUndo);
            return;
        }
    ShowMessageBox(parent, QMessageBox::Information, kCaption,
                   QStringLiteral("Нет изменений, которые можно отменить."));
}

TUndoLogDialog::TUndoLogDialog(const std::function<void()>& afterUndo, QWidget* parent)
    : QDialog(parent), FAfterUndo(afterUndo)
{
    setWindowTitle(QStringLiteral("Журнал изменений"));
    resize(640, 400);
    auto* layout = new QVBoxLayout(this);
    auto* note =
        new QLabel(QStringLiteral("Изменения файлов, сделанные программой, новые вверху. Отмена восстанавливает "
                                  "файлы такими, какими они были, если их не меняли после этого; отмену "
                                  "тоже можно отменить."),
                   this);
    note->setWordWrap(true);
    layout->addWidget(note);
    List = new QTreeWidget(this);
    List->setRootIsDecorated(false);
    List->setHeaderLabels({QStringLiteral("Время"), QStringLiteral("Операция"), QStringLiteral("Файлов"),
                           QStringLiteral("Состояние")});
    List->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    List->header()->setStretchLastSection(false);
    layout->addWidget(List);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    bUndo = buttons->addButton(QStringLiteral("Отменить"), QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(bUndo, &QPushButton::clicked, this, &TUndoLogDialog::UndoSelected);
    connect(List, &QTreeWidget::itemActivated, this, &TUndoLogDialog::UndoSelected);
    connect(List, &QTreeWidget::currentItemChanged, this, &TUndoLogDialog::UpdateButtons);
    Fill();
}

void TUndoLogDialog::Fill()
{
    FBatches = ListUndoBatches();
    List->clear();
    for (const TUndoBatchInfo& batch : FBatches) {
        auto* item = new QTreeWidgetItem(List, UndoBatchRow(batch));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    for (int column = 0; column < 4; ++column)
        if (column != 1)
            List->resizeColumnToContents(column);
    if (List->topLevelItemCount() > 0)
        List->setCurrentItem(List->topLevelItem(0));
    List->setFocus();
    UpdateButtons();
}

void TUndoLogDialog::UpdateButtons()
{
    const int row = List->currentItem() ? List->indexOfTopLevelItem(List->currentItem()) : -1;
    bUndo->setEnabled(row >= 0 && row < FBatches.size() && !FBatches[row].Undone);
}

void TUndoLogDialog::UndoSelected()
{
    const int row = List->currentItem() ? List->indexOfTopLevelItem(List->currentItem()) : -1;
    if (row < 0 || row >= FBatches.size() || FBatches[row].Undone)
        return;
    RunUndo(this, FBatches[row], FAfterUndo);
    Fill();
}
