// The main window. It keeps its size and state in the settings document between runs.
#pragma once

#include <QMainWindow>

class TIniDocument;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // Settings is the document the window reads its geometry from at creation and writes it to on close.
    explicit TForm1(TIniDocument& settings, QWidget* parent = nullptr);

    // The outer size of the window as laid out, used when no size was stored.
    static constexpr int kDesignWidth = 982;
    static constexpr int kDesignHeight = 662;

    // Applies the stored state and size; called before the window is first shown.
    void RestoreWindowState();
    // Writes "MainForm"/"State" and, in normal state only, "Height" and "Width".
    void SaveWindowState();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TIniDocument& FSettings;
};
