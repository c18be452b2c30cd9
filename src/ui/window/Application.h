// The application object: an exception that reaches the event loop is shown in one box and the program
// goes on.
#pragma once

#include <QApplication>

class TLyrevaneApplication : public QApplication {
    Q_OBJECT
public:
    TLyrevaneApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    // Closes any progress window and shows Message in the "Application error" box.
    static void ShowApplicationError(const QString& message);
};
