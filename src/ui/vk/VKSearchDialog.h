// The window "VK": finds recordings on VK and adds the ticked ones to the user's own.
#pragma once

#include <QDialog>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TVKAudio;

class TVKSearchDialog : public QDialog {
    Q_OBJECT
public:
    TVKSearchDialog(const QString& apiURL, const QString& apiVersion, QWidget* parent = nullptr);
    ~TVKSearchDialog() override;

    // Hands over the token, clears Added and shows the window modally; always 1.
    int Search(const QString& accessToken);
    // The search of the typed text (Enter or the search button).
    void SearchClick();
    // "Добавить": the ticked rows into the user's recordings.
    void AddClick();
    bool Added = false;
    TVKAudio& VKAudio() { return *FAudio; }

    QLineEdit* edSearch = nullptr;
    QCheckBox* cbArtistOnly = nullptr;
    QTreeWidget* lvTracks = nullptr;
    QPushButton* btAdd = nullptr;

private:
    std::unique_ptr<TVKAudio> FAudio;
};
