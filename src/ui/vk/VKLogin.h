// How the VK login is shown. This build has no browser inside the program: the system browser opens the
// login address and the user pastes the address it ends at into our panel, which reads the token from it.
// A view with a browser of its own can stand behind the same interface.
#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class TVKAuthorize;

class TVKLoginView {
public:
    virtual ~TVKLoginView() = default;
    // The panel the VK page shows in its login state.
    virtual QWidget* Widget() = 0;
    // Shows the login of Auth; every address the login reaches goes to Auth.ReceiveAddress, whose OnAuthorize
    // tells the page. Auth outlives the view's use of it.
    virtual void Start(TVKAuthorize& auth) = 0;
};

// The login view this build has.
std::unique_ptr<TVKLoginView> CreateVKLoginView(QWidget* parent);

class TVKPasteLoginPanel : public QWidget, public TVKLoginView {
    Q_OBJECT
public:
    explicit TVKPasteLoginPanel(QWidget* parent = nullptr);

    QWidget* Widget() override { return this; }
    void Start(TVKAuthorize& auth) override;
    // Opens the login address in the system browser (only http and https addresses are handed over); when no
    // browser takes it, the panel says so and shows the address to copy.
    void bOpenClick();
    // Reads the pasted address.
    void bLoginClick();
    QLineEdit* eURL = nullptr;   // the login address, to copy by hand
    QPushButton* bOpen = nullptr;
    QLineEdit* eRedirect = nullptr;   // the pasted address
    QPushButton* bLogin = nullptr;
    QLabel* lStatus = nullptr;

private:
    TVKAuthorize* FAuth = nullptr;
};
