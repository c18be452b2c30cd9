// The operation page "Анализатор": checks the selected songs for a lossy source, lists the verdicts with
// their spectrograms and saves them as a text or HTML report.
#pragma once

#include "audio/AudioChecker.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QListWidget;
class QToolButton;
class TCueSheet;
class TSongListView;
class TSongs;

class TAudioCheckerPage : public QWidget {
    Q_OBJECT
public:
    explicit TAudioCheckerPage(QWidget* parent = nullptr);
    ~TAudioCheckerPage() override;

    // Checks every selected song of List in list order and appends the results; true when every one was
    // checked. Failures and missing tools end in one box. With Sheet, Songs are its tracks in order and each
    // is checked on its own part of the image.
    bool ReadFiles(TSongListView* list, const TSongs& songs, const TCueSheet* sheet = nullptr);
    // The same for songs given directly; Parts is empty or says for each song which part of its file it is.
    // Problems are failures found before the check, shown in the same box.
    bool CheckSongs(const std::vector<TSong>& songs, const std::vector<TCheckPart>& parts = {},
                    const QStringList& problems = {});
    // Hides the results and forgets them with their pictures.
    void Clear();
    // Asks for the report's name and kind, then saves it; false when nothing was saved.
    bool SaveReport();
    // Saves the report to Path as HTML or text (the extension is added when Path has none); a failure is
    // shown in a box.
    bool SaveReportTo(const QString& path, bool html);
    // Shows the picture of list entry Row.
    void ShowEntry(int row);
    // Opens the shown picture in its own window (modal unless tests ask otherwise).
    void OpenPicture(bool modal = true);

    TAudioChecker& Checker() { return *FChecker; }
    // The name and kind of the report to save; empty for none. The save dialog unless replaced.
    std::function<QString(bool& html)> AskReportName;

    QLabel* Hint = nullptr;
    QWidget* ResultPanel = nullptr;
    QListWidget* ResultList = nullptr;
    QLabel* Picture = nullptr;
    QToolButton* tbClear = nullptr;
    QToolButton* tbSaveReport = nullptr;
    QString PictureFile;   // the picture shown, empty when none

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void AddEntry(const TCheckResult& result);
    void FitPicture();

    std::unique_ptr<TAudioChecker> FChecker;
};
