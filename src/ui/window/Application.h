// The application object: an exception that reaches the event loop is shown in one box and the program
// goes on.
#pragma once

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QStringList>

class TLocalFilesPage;
class TMainWindow;

class TLyrevaneApplication : public QApplication {
    Q_OBJECT
public:
    TLyrevaneApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    // Closes any progress window and shows Message in the "Application error" box.
    static void ShowApplicationError(const QString& message);
};

// The window program's command line: --help, --version and the files and folders to list.
void AddTaggerOptions(QCommandLineParser& parser);
// Handles what needs no window (--help, --version, the hidden description of the options): true when the
// program is done, with its exit status in Exit. Unknown options are left for the application object, which
// takes Qt's own out of the arguments.
bool HandleTaggerInfoOptions(const QStringList& arguments, int& exit);
// The files and folders of the command line once Qt took its options out (local paths; file:// addresses become
// paths); false with a message on standard error at a usage error.
bool TaggerStartPaths(const QStringList& arguments, QStringList& paths);
// Lists the paths given at start: one folder or cue sheet in the folder view, anything else (files, several
// folders) under "Произвольные файлы".
void OpenStartPaths(TLocalFilesPage& page, const QStringList& paths);
// The same once the window's first listing is done (the window is enabled again), so that neither listing runs
// inside the other's progress.
void OpenStartPathsWhenListed(TMainWindow& window, const QStringList& paths);
// The application's icon in every size it ships with.
QIcon ApplicationIcon();
