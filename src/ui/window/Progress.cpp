#include "ui/window/Progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace {
QPointer<TProgress> gCurrent;
QPointer<QWidget> gMainForm;
// Repainting and input are handled at this rhythm during a batch; more often only costs time.
constexpr int kProcessIntervalMs = 15;
}   // namespace

TProgress* TProgress::Init(QWidget* form)
{
    CloseCurrent();
    gCurrent = new TProgress(form ? form : gMainForm.data());
    return gCurrent;
}

TProgress* TProgress::Current() { return gCurrent; }

// The batch that opened the window still holds it: close it and ask the batch to stop, but leave the
// freeing to the batch's own Finish.
void TProgress::CloseCurrent()
{
    if (TProgress* progress = gCurrent) {
        gCurrent = nullptr;
        progress->Stop = true;
        progress->Close();
    }
}

void TProgress::SetMainForm(QWidget* form) { gMainForm = form; }

// No parent: a child window would be disabled together with the window it blocks.
TProgress::TProgress(QWidget* form) : QDialog(nullptr), FormGlobal(form)
{
    setWindowTitle(QStringLiteral("Загрузка"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(361, 61);
    auto* layout = new QHBoxLayout(this);
    Bar = new QProgressBar(this);
    Bar->setTextVisible(false);
    FCancel = new QPushButton(QStringLiteral("Отмена"), this);
    layout->addWidget(Bar, 1);
    layout->addWidget(FCancel);
    connect(FCancel, &QPushButton::clicked, this, &TProgress::CancelClick);
    FShowTimer = new QTimer(this);
    FShowTimer->setSingleShot(true);
    FShowTimer->setInterval(1000);
    connect(FShowTimer, &QTimer::timeout, this, &TProgress::TimerTick);
    FShowTimer->start();
    FLastProcess.start();
    if (FormGlobal)
        FormGlobal->setEnabled(false);
}

TProgress::~TProgress() = default;

void TProgress::SetHandle(const QString& name)
{
    if (Stop)
        return;
    FHandle = name;
    setWindowTitle(QStringLiteral("Обрабатываю: ") + name);
}

void TProgress::SetUnvisable(bool value)
{
    FUnvisable = value;
    if (value)
        hide();
    else if (!FShowTimer->isActive())
        show();
}

void TProgress::SetMaximum(int maximum) { Bar->setRange(0, maximum); }

void TProgress::SetPosition(int position)
{
    if (Bar->maximum() > 0)
        Bar->setValue(qBound(Bar->minimum(), position, Bar->maximum()));
    ProcessMessages();
}

void TProgress::ProcessMessages(bool force)
{
    if (!force && FLastProcess.elapsed() < kProcessIntervalMs)
        return;
    FLastProcess.restart();
    QCoreApplication::processEvents();
}

void TProgress::TimerTick()
{
    if (FUnvisable)
        return;
    if (FormGlobal) {
        const QRect area = FormGlobal->frameGeometry();
        move(area.center() - rect().center());
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    show();
    raise();
}

void TProgress::CancelClick()
{
    FCancel->setText(QStringLiteral("Завершение обработки"));
    FCancel->setEnabled(false);
    Stop = true;
}

void TProgress::Close()
{
    if (FFinished)
        return;
    FFinished = true;
    FShowTimer->stop();
    hide();
    if (FormGlobal) {
        FormGlobal->setEnabled(true);
        FormGlobal->activateWindow();
        FormGlobal->setFocus();
    }
    if (gCurrent == this)
        gCurrent = nullptr;
}

void TProgress::Finish()
{
    Close();
    if (!FFreed) {
        FFreed = true;
        deleteLater();
    }
}

// The title-bar close and Escape mean the same as "Отмена": the batch decides when the window goes.
void TProgress::closeEvent(QCloseEvent* event)
{
    if (!FFinished) {
        event->ignore();
        CancelClick();
        return;
    }
    QDialog::closeEvent(event);
}

void TProgress::reject() { CancelClick(); }
