#include "ui/window/Application.h"

#include "ui/window/Messages.h"
#include "ui/window/Progress.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <exception>

TLyrevaneApplication::TLyrevaneApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // Qt's own dialogs and buttons ("Cancel", the file dialog) speak the interface's language.
    auto* translator = new QTranslator(this);
    if (translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator);
}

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
