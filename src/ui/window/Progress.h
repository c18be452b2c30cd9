// The progress window of every long operation: shown only after a second, "Отмена" asks the work to stop,
// and the window it blocks stays disabled until it closes.
#pragma once

#include "platform/Progress.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>

class QProgressBar;
class QPushButton;
class QTimer;

class TProgress : public QDialog, public TProgressSink {
    Q_OBJECT
public:
    // Opens the one progress window of the process over Form (the main window when null) and disables
    // Form; the window itself appears after a second. A window still open from before is closed first.
    static TProgress* Init(QWidget* form = nullptr);
    // The open progress window, or null.
    static TProgress* Current();
    // Closes the open progress window, if any, after an error reached the event loop: the blocked window
    // comes back and the running batch is asked to stop; the batch's Finish still frees the window.
    static void CloseCurrent();
    // The window Init falls back to.
    static void SetMainForm(QWidget* form);

    // The item being processed; ignored once Stop is set.
    const QString& Handle() const { return FHandle; }
    void SetHandle(const QString& name);
    bool Unvisable() const { return FUnvisable; }
    void SetUnvisable(bool value);
    // Set by "Отмена".
    bool Stop = false;
    QProgressBar* Bar = nullptr;

    // TProgressSink: the batches of the core report here. Setting the position lets the window
    // process pending events now and then, so "Отмена" and repainting work during the batch.
    void SetMaximum(int maximum) override;
    void SetPosition(int position) override;
    void SetItem(const QString& name) override { SetHandle(name); }
    bool Stopped() const override { return Stop; }
    // Processes pending events, at most every few milliseconds unless Force.
    void ProcessMessages(bool force = false);
    // Re-enables the blocked window, gives it the focus and frees this window; the batch calls it last.
    void Finish();

    QPushButton* CancelButton() const { return FCancel; }
    // What "Отмена" does: the caption becomes "Завершение обработки" and Stop is set.
    void CancelClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    explicit TProgress(QWidget* form);
    ~TProgress() override;
    void TimerTick();

    QPointer<QWidget> FormGlobal;
    QString FHandle;
    bool FUnvisable = false;
    void Close();
    bool FFinished = false;
    bool FFreed = false;
    QPushButton* FCancel = nullptr;
    QTimer* FShowTimer = nullptr;
    QElapsedTimer FLastProcess;
};
