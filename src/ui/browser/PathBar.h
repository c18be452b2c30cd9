// The path bar: the current folder as a row of clickable components, an edit box for typing a path, and
// a button at its right end that reloads (or, while typing, goes to the typed path).
#pragma once

#include <QWidget>

class QHBoxLayout;
class QLineEdit;
class QStackedWidget;
class QToolButton;

// A path as the bar takes it: "~" at the start is the home folder, a relative path is taken from Folder
// (the folder shown), "." and ".." are resolved. An empty text stays empty.
QString ResolveTypedPath(const QString& typed, const QString& folder);

class TPathBar : public QWidget {
    Q_OBJECT
public:
    explicit TPathBar(QWidget* parent = nullptr);

    const QString& Path() const { return FPath; }
    // Shows Path; Notify raises PathChanged as if the user had chosen it.
    void SetPath(const QString& path, bool notify = true);
    // The text in the edit box.
    QString DisplayText() const;
    bool Editing() const;
    void BeginEdit();
    // Leaves the edit box without taking its text.
    void EndEdit();
    QLineEdit* Edit() const { return FEdit; }
    QToolButton* Button() const { return FButton; }

Q_SIGNALS:
    // A new path was chosen (typed, clicked or set).
    void PathChanged(const QString& path);
    // The button was clicked outside the edit mode.
    void ReloadClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void RebuildCrumbs();
    void ButtonClick();
    void Submit();

    QString FPath;
    QStackedWidget* FStack = nullptr;
    QWidget* FCrumbs = nullptr;
    QHBoxLayout* FCrumbLayout = nullptr;
    QLineEdit* FEdit = nullptr;
    QToolButton* FButton = nullptr;
};
