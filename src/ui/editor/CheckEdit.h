// The compound tag fields of the editor: a caption, an edit box, memo or drop-down box, and a small check
// box that appears when several songs are selected; only ticked fields are written then. Typing, pasting or
// choosing from the list ticks the field; clearing the tick puts back the value it showed before.
#pragma once

#include <QLabel>
#include <QSet>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;

enum TLabelPosition { lpAbove, lpLeft };

class TCustomCheck : public QWidget {
    Q_OBJECT
public:
    explicit TCustomCheck(QWidget* parent = nullptr);

    QLabel* EditLabel() const { return FLabel; }
    QCheckBox* CheckBox() const { return FCheckBox; }
    QString Caption() const { return FLabel->text(); }
    void SetCaption(const QString& caption);
    TLabelPosition LabelPosition() const { return FLabelPosition; }
    void SetLabelPosition(TLabelPosition position);
    void SetPaddingLeft(int value);
    void SetPaddingRight(int value);

    bool CheckBoxVisible() const { return FCheckBoxVisible; }
    void SetCheckBoxVisible(bool value);
    bool EnabledAll() const { return FEnabledAll; }
    void SetEnabledAll(bool value);
    bool EnabledEdit() const { return FEnabledEdit; }
    void SetEnabledEdit(bool value);
    // True when the field's value is to be written: a single song's field, or a ticked one of several.
    bool Editing() const { return FEditing; }
    // The shared text menu, shown by the inner editor.
    void SetPopupMenu(QMenu* menu);
    // Empties the inner editor.
    virtual void Clear() = 0;
    // Wide enough for the caption and the check box beside it.
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void OnChange(TCustomCheck* sender);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The inner editor set by the descendant; enabled or disabled through ApplyEditorEnabled.
    void SetControl(QWidget* control);
    virtual void ApplyEditorEnabled(bool enabled);
    // Whether the inner editor takes input: an unticked field of several songs does, and typing ticks it.
    bool ControlEnabled(bool editing) const { return editing || (FCheckBoxVisible && FEnabledAll); }
    // The user changed the inner editor's text.
    void UserEdited();
    bool Unticked() const;
    // The value shown before the field was ticked, back in the editor.
    virtual void RestoreUnticked() {}
    virtual void DoLayout();
    void UpdateColours(QWidget* editor, bool enabled);
    int EditorTop() const;

    QLabel* FLabel = nullptr;
    QWidget* Control = nullptr;
    QCheckBox* FCheckBox = nullptr;
    QMenu* FPopupMenu = nullptr;
    bool FCheckBoxVisible = false;
    bool FEnabledAll = true;
    bool FEditing = true;
    bool FEnabledEdit = true;
    TLabelPosition FLabelPosition = lpAbove;
    int FPaddingLeft = 0;
    int FPaddingRight = 0;
    int EW = 0;

private:
    void CheckBoxClick(bool checked);
    void CheckBoxClicked(bool checked);
    void ShowPopup(const QPoint& pos);
};

// A single-line field that can switch to a drop-down of differing values with a placeholder token.
class TCheckEdit : public TCustomCheck {
    Q_OBJECT
public:
    explicit TCheckEdit(QWidget* parent = nullptr);

    const QString& Text() const { return FText; }
    void SetText(const QString& value);
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int value);
    const QString& ATag() const { return FATag; }
    void SetATag(const QString& tag) { FATag = tag; }
    // Adds a further song's value: the field shows the token and offers the values in its list.
    void SetMany(const QString& value);
    void Clear() override;
    // True while the drop-down of values shows.
    bool ManyValues() const;

    QLineEdit* Edit() const { return FEdit; }
    QComboBox* ComboBox() const { return FComboBox; }

protected:
    void ApplyEditorEnabled(bool enabled) override;
    void RestoreUnticked() override;
    void DoLayout() override;

private:
    void InnerChanged();

    QLineEdit* FEdit = nullptr;
    QComboBox* FComboBox = nullptr;
    QString FText;
    QString FUnticked;   // the value set while the field was not ticked
    int FMaxLength = 0;
    QString FATag;
    QSet<QString> FValues;   // what the drop-down list holds
    bool FSetting = false;
};

// A multi-line field. Differing values leave the box empty with the token as its grey placeholder; the
// field stands for the token until something is typed into the box.
class TCheckMemo : public TCustomCheck {
    Q_OBJECT
public:
    explicit TCheckMemo(QWidget* parent = nullptr);
    QPlainTextEdit* Memo() const { return FMemo; }
    // The lines typed (CR LF between them), or the token while the box shows that the values differ.
    QString Text() const;
    void SetText(const QString& text);
    const QString& ATag() const { return FATag; }
    void SetATag(const QString& tag) { FATag = tag; }
    // Adds a further song's value: one that differs from the shown text makes the box show the token.
    void SetMany(const QString& value);
    bool ManyValues() const { return FMany; }
    void Clear() override;

protected:
    void RestoreUnticked() override;
    void DoLayout() override;

private:
    void InnerChanged();
    void ShowMany(bool many);

    QPlainTextEdit* FMemo = nullptr;
    QString FText;                // the value last set, to compare further songs' values with
    bool FUntickedMany = false;   // the box showed the token before the field was ticked
    QString FATag;
    bool FMany = false;
    bool FSetting = false;
};

class TCheckComboBox : public TCustomCheck {
    Q_OBJECT
public:
    explicit TCheckComboBox(QWidget* parent = nullptr);
    QComboBox* ComboBox() const { return FComboBox; }
    QString Text() const;
    void SetText(const QString& text);
    void Clear() override;

protected:
    void RestoreUnticked() override;

private:
    QComboBox* FComboBox = nullptr;
    QString FUnticked;
};

// A section heading: the text followed by a line to the right edge.
class TLabelDivider : public QLabel {
    Q_OBJECT
public:
    explicit TLabelDivider(const QString& text = QString(), QWidget* parent = nullptr);
    QColor ColorLine = QColor(178, 193, 224);
    QColor ColorLabel() const { return FColorLabel; }
    void SetColorLabel(const QColor& color);
    int LineSize = 1;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor FColorLabel = QColor(102, 51, 171);
};
