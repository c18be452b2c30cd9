#include "ui/Application.h"

#include "ui/Messages.h"
#include "ui/Progress.h"

#include <exception>

TLyrevaneApplication::TLyrevaneApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TLyrevaneApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowApplicationError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowApplicationError(QStringLiteral("Неизвестная ошибка"));
    }
    return false;
}

void TLyrevaneApplication::ShowApplicationError(const QString& message)
{
    // The progress window would otherwise keep the main window disabled.
    TProgress::CloseCurrent();
    ShowMessageBox(activeWindow(), QMessageBox::Warning, QStringLiteral("Application error"), message);
}
