// The window "VK": finds recordings on VK and adds the ticked ones to the user's own.
#pragma once

#include <QDialog>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TVKAudio;

class TfVKSearch : public QDialog {
    Q_OBJECT
public:
    TfVKSearch(const QString& apiURL, const QString& apiVersion, QWidget* parent = nullptr);
    ~TfVKSearch() override;

    // Hands over the token, clears Added and shows the window modally; always 1.
    int Search(const QString& accessToken);
    // The search of the typed text (Enter or the search button).
    void ButtonedEdit1Search();
    // "Добавить": the ticked rows into the user's recordings.
    void Button1Click();
    bool Added = false;
    TVKAudio& VKAudio() { return *FAudio; }

    QLineEdit* ButtonedEdit1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QPushButton* Button1 = nullptr;

private:
    std::unique_ptr<TVKAudio> FAudio;
};
