// What the whole window shares: the main menu, the text menu of every tag field (case, replacement rules,
// edit commands), the open and save dialogs with their filters, and the About box.
#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;
class QWidget;

class TSharedMenus : public QObject {
    Q_OBJECT
public:
    explicit TSharedMenus(QObject* parent = nullptr);
    ~TSharedMenus() override;

    // Main menu behind the window's menu button.
    QMenu* MainMenu = nullptr;
    QAction* MenuRunITunes = nullptr;
    QAction* MenuUpdate = nullptr;
    QAction* MenuAbout = nullptr;
    QAction* MenuUndoLast = nullptr;   // also Ctrl+Z outside text fields
    QAction* MenuUndoLog = nullptr;
    QAction* MenuRecode = nullptr;   // "Перекодировать теги…", enabled with songs of files selected
    // Text menu of the tag fields.
    QMenu* TextMenu = nullptr;
    QMenu* CaseMenu = nullptr;
    QMenu* ReplaceTextMenu = nullptr;   // "Замена текста"
    QAction* TransformTextEditor = nullptr;
    QAction* QuickReplace = nullptr;
    QList<QAction*> CaseActions;   // tags 1..4, Ctrl+1..Ctrl+4

    // Later work plugs in here; an entry without its handler stays disabled.
    void SetRuleEditorHandler(std::function<void()> handler);
    void SetUpdateCheckHandler(std::function<void()> handler);
    void SetRunPlayerHandler(std::function<void()> handler);
    void SetRecodeHandler(std::function<void()> handler);
    // What runs after an undo changed files (the window lists its folder anew).
    void SetAfterUndoHandler(std::function<void()> handler);

    // Rebuilds the replacement-rule entries after the first three of "Замена текста".
    void UpdateReplaceText();
    // Adds the Ctrl+1..4 and Ctrl+Z shortcuts to Window so they work wherever the focus is inside it.
    void InstallShortcuts(QWidget* window);

    // Case mode 1..4 on the focused edit box or memo: the selection, or the whole text.
    static void ChangeCaseOfFocused(int mode);
    // A replacement rule set on the focused edit box or memo, likewise.
    static void ApplyRuleToFocused(const QString& setName);
    // The platform's search-and-replace for the focused edit box or memo.
    static void ShowQuickReplace(QWidget* parent = nullptr);

    // Dialogs. Empty results mean cancelled.
    static QString AudioFilter();
    static QStringList OpenSongs(QWidget* parent, const QString& start = QString());
    static QString OpenText(QWidget* parent, const QString& start = QString());
    static QString SaveText(QWidget* parent, const QString& proposed = QString());
    static QString OpenImage(QWidget* parent);
    static QString SaveImage(QWidget* parent, const QString& proposed = QString());
    static QString SaveSong(QWidget* parent, const QString& proposed = QString());
    static QString ChooseFolder(QWidget* parent, const QString& title, const QString& start);

    static void ShowAbout(QWidget* parent);

private:
    QAction* AddEditAction(const QString& caption, const QKeySequence& key, void (*run)(QWidget*));
    std::function<void()> FRuleEditor;
    std::function<void()> FUpdateCheck;
    std::function<void()> FRunPlayer;
    std::function<void()> FAfterUndo;
    QAction* FUndoKey = nullptr;
    std::function<void()> FRecode;
};

// The one set of shared menus of the run; created before the main window.
TSharedMenus* SharedMenus();
void SetSharedMenus(TSharedMenus* module);
