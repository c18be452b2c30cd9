// Taking changes back from the window: "Отменить последнее изменение" and the list of recorded batches
// ("Журнал изменений…").
#pragma once

#include "platform/UndoJournal.h"

#include <QDialog>

#include <functional>

class QPushButton;
class QTreeWidget;

// A batch as the list shows it: time, operation, files, state.
QStringList UndoBatchRow(const TUndoBatchInfo& batch);
// What an undo did, for the message after it.
QString UndoResultText(const TUndoResult& result);

// Asks, then takes back the newest batch that can be; AfterUndo runs when files were changed (the window
// lists its folder anew). Tells the user when there is nothing to take back.
void UndoLastChange(QWidget* parent, const std::function<void()>& afterUndo);

class TUndoLogDialog : public QDialog {
    Q_OBJECT
public:
    TUndoLogDialog(const std::function<void()>& afterUndo, QWidget* parent = nullptr);
    void Fill();
    // Takes back the selected batch after asking.
    void UndoSelected();

    QTreeWidget* List = nullptr;
    QPushButton* bUndo = nullptr;

private:
    void UpdateButtons();
    std::function<void()> FAfterUndo;
    QVector<TUndoBatchInfo> FBatches;
};
