#include "ui/Messages.h"

namespace {
TMessageBoxHook gHook;
}

void SetMessageBoxHook(TMessageBoxHook hook) { gHook = std::move(hook); }

void ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    if (gHook) {
        gHook(icon, caption, text);
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}
