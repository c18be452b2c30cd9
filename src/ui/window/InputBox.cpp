#include "ui/window/InputBox.h"

#include <QInputDialog>

namespace {
TInputHook& Hook()
{
    static TInputHook hook;
    return hook;
}
}   // namespace

void SetInputHook(TInputHook hook) { Hook() = std::move(hook); }

bool InputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value)
{
    if (Hook()) {
        QString answer = value;
        if (!Hook()(caption, prompt, answer))
            return false;
        value = answer;
        return true;
    }
    bool ok = false;
    QString prompted = prompt;
    prompted.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QString answer = QInputDialog::getText(parent, caption, prompted, QLineEdit::Normal, value, &ok);
    if (ok)
        value = answer;
    return ok;
}
