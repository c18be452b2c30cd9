#include "ui/window/Application.h"

#include "metadata/SongIO.h"
#include "online/OnlineSettings.h"
#include "shell/CommandLineDescription.h"
#include "ui/browser/LocalFilesPage.h"
#include "ui/window/MainWindow.h"
#include "ui/window/Messages.h"
#include "ui/window/Progress.h"

#include <QFileInfo>
#include <QIcon>
#include <QJsonDocument>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include <QUrl>

#include <cstdio>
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

namespace {

const QString kProgram = QStringLiteral("lyrevane-tagger");

void Print(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

}   // namespace

void AddTaggerOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Lyrevane Tagger: a music tag editor (MP3, FLAC, Ogg Vorbis and Opus, MP4, APE, WMA, WAV, cue "
                       "sheets) with renaming, conversion, a lossless checker, online look-ups, CD ripping and iPod "
                       "export. Its companion on the command line is lyrevane."));
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")});
    parser.addOption({QStringLiteral("version"), QStringLiteral("Show the version.")});
    parser.addPositionalArgument(QStringLiteral("PATH"),
                                 QStringLiteral("Audio files, cue sheets or folders to list: one folder or cue sheet "
                                                "opens in the folder view, anything else is listed under "
                                                "\"Произвольные файлы\"."),
                                 QStringLiteral("[PATH...]"));
}

bool HandleTaggerInfoOptions(const QStringList& arguments, int& exit)
{
    QCommandLineParser parser;
    AddTaggerOptions(parser);
    exit = 0;
    if (arguments.value(1) == QLatin1String("--describe-command-line")) {
        QJsonObject description = DescribeHelpText(HelpTextNamed(parser, kProgram));
        description.insert(QStringLiteral("Program"), kProgram);
        description.insert(QStringLiteral("Version"), QString::fromLatin1(kOnlineAppVersion));
        Print(stdout, QString::fromUtf8(QJsonDocument(description).toJson(QJsonDocument::Indented)));
        return true;
    }
    // Qt's own options are unknown here: the application object takes them later.
    if (!parser.parse(arguments))
        return false;
    if (parser.isSet(QStringLiteral("help"))) {
        Print(stdout, HelpTextNamed(parser, kProgram));
        return true;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        Print(stdout, kProgram + QLatin1Char(' ') + QString::fromLatin1(kOnlineAppVersion) + QLatin1Char('\n'));
        return true;
    }
    return false;
}

bool TaggerStartPaths(const QStringList& arguments, QStringList& paths)
{
    QCommandLineParser parser;
    AddTaggerOptions(parser);
    if (!parser.parse(arguments)) {
        Print(stderr, kProgram + QStringLiteral(": ") + parser.errorText() + QStringLiteral("\nTry '") + kProgram +
                          QStringLiteral(" --help'.\n"));
        return false;
    }
    paths.clear();
    for (const QString& argument : parser.positionalArguments()) {
        const QUrl url(argument);
        // Relative names are taken from the folder the program was started in.
        paths << QFileInfo(url.isLocalFile() ? url.toLocalFile() : argument).absoluteFilePath();
    }
    return true;
}

void OpenStartPaths(TLocalFilesPage& page, const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    if (paths.size() == 1 && (QFileInfo(paths.first()).isDir() || IsCueFile(paths.first()))) {
        page.SetSegmentIndex(0);
        page.SetPath(paths.first());
        return;
    }
    page.SetSegmentIndex(1);
    page.Drop(paths);
}

void OpenStartPathsWhenListed(TMainWindow& window, const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    auto* timer = new QTimer(&window);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, &window, [&window, timer, paths] {
        if (window.LocalFilesPage->Path().isEmpty() || !window.isEnabled())
            return;
        timer->stop();
        timer->deleteLater();
        OpenStartPaths(*window.LocalFilesPage, paths);
    });
    timer->start();
}

QIcon ApplicationIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    return icon;
}
