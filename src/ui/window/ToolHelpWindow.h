// The window the converter's options help button opens: the encoder's own help text, captured.
#pragma once

#include <QDialog>

class QPlainTextEdit;

class TToolHelpWindow : public QDialog {
    Q_OBJECT
public:
    TToolHelpWindow(const QString& caption, const QString& text, QWidget* parent = nullptr);
    QPlainTextEdit* Text = nullptr;
};
