// The dialog "Номер трека" behind the editor's "Номер:" link: it writes a numbering pattern
// (<track 2d>, <track |5 3d>, <track 1d>/12) that the editor expands per song when saving.
#pragma once

#include "patterns/TrackNumbering.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QPushButton;
class QSpinBox;
class QToolButton;

class TTrackNumberDialog : public QDialog {
    Q_OBJECT
public:
    // FieldText: the track field's text now (given back on cancel); Total: the "xx/xx" total.
    TTrackNumberDialog(const QString& fieldText, int total, QWidget* parent = nullptr);

    // The pattern the controls make now.
    QString FieldText() const { return FLogic.FieldText(); }
    QString CancelText() const { return FLogic.CancelText(); }
    // Called with the pattern on every change, and with the old text when the dialog closes without OK.
    std::function<void(const QString& text)> Changed;

    QList<QToolButton*> WidthButtons;   // tags 1..3
    QToolButton* tbTotal = nullptr;     // tag 4
    QCheckBox* cbStart = nullptr;
    QSpinBox* seStart = nullptr;
    QPushButton* bOK = nullptr;

protected:
    void done(int result) override;

private:
    void ControlsChanged();
    TTrackNumbering FLogic;
};

// Shows the dialog modally. Live, when given, gets every pattern as the controls change and the old text
// back on cancel (the field follows the dialog). Returns the pattern on OK, an empty text on cancel.
QString ShowTrackNumberDialog(QWidget* parent, const QString& fieldText, int total,
                              const std::function<void(const QString& text)>& live = {});
