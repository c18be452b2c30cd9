#include "ui/MainWindow.h"

#include "platform/IniDocument.h"

#include <QCloseEvent>
#include <QLabel>

namespace {
const QString kSection = QStringLiteral("MainForm");
}

TForm1::TForm1(TIniDocument& settings, QWidget* parent) : QMainWindow(parent), FSettings(settings)
{
    setWindowTitle(QStringLiteral("Lyrevane Tagger v1.0.6"));
    auto* placeholder = new QLabel(this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
    RestoreWindowState();
}

void TForm1::RestoreWindowState()
{
    resize(FSettings.ReadInteger(kSection, QStringLiteral("Width"), kDesignWidth),
           FSettings.ReadInteger(kSection, QStringLiteral("Height"), kDesignHeight));
    switch (FSettings.ReadInteger(kSection, QStringLiteral("State"), 0)) {
    case 1: setWindowState(Qt::WindowMinimized); break;
    case 2: setWindowState(Qt::WindowMaximized); break;
    default: setWindowState(Qt::WindowNoState); break;
    }
}

void TForm1::SaveWindowState()
{
    int state = 0;
    if (windowState() & Qt::WindowMinimized)
        state = 1;
    else if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        state = 2;
    FSettings.WriteInteger(kSection, QStringLiteral("State"), state);
    if (state == 0) {
        FSettings.WriteInteger(kSection, QStringLiteral("Height"), height());
        FSettings.WriteInteger(kSection, QStringLiteral("Width"), width());
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    SaveWindowState();
    event->accept();
}
