// The update check of the window: the manual check from the menu (progress, message boxes, the window
// "Новая версия") and the silent check the weekly timer asks.
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TMainWindow;

class TUpdateDialog : public QDialog {
    Q_OBJECT
public:
    TUpdateDialog(int version, const QString& change, const QString& url, QWidget* parent = nullptr);
    QLabel* lbNewVersion = nullptr;        // "Доступна новая версия 1.0.7"
    QPlainTextEdit* mmChanges = nullptr;   // the list of changes
    QPushButton* bUpdate = nullptr;        // "Обновить": opens the download page (http and https only)

private:
    QString FUrl;
};

// The manual check ("Проверить обновление"). BaseURL is "Update"/"URL"; empty says no address is set.
void CheckForUpdate(QWidget* parent);
// The silent check: true only when the service names a version above the running one.
bool IsNewVersionAvailable(const std::function<bool()>& closing = {});

// Connects the menu item and gives the window its silent check; the window's start-up calls it once.
void InstallUpdateCheck(TMainWindow& form);

// Tests: the new-version window is handed to Hook instead of being shown; opened addresses go to OpenHook,
// which tells whether something opened them.
void SetNewVersionShowHook(std::function<int(TUpdateDialog&)> hook);
void SetOpenUrlHook(std::function<bool(const QUrl&)> hook);
// Opens Url in the browser (or the program of a local file). When nothing opens it, that is said with the
// address to copy: in a box over Parent, or, with Failed, in that text for the caller to show. False then.
bool OpenAddress(const QUrl& url, QWidget* parent = nullptr, QString* failed = nullptr);
// OpenAddress for an address from an answer or a tag: http and https only; false for anything else.
bool OpenWebAddress(const QString& url, QWidget* parent = nullptr, QString* failed = nullptr);
