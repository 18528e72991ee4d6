#pragma once

#include <QPointer>
#include <QWidget>

class InlineLoadingIndicator;
class KitSwitch;
class KitButton;
class QLabel;
class QToolButton;

// The update question ("/updates/setup"): may the program look for a newer
// version at every start? The switch is saved on every change; "Continue"
// saves it again and marks the question answered, "Skip" only marks it. Both
// return to the page below, or go to the sign-in page when there is none.
class UpdateSetupScreen : public QWidget
{
    Q_OBJECT
public:
    // The version shown until the program's own is read.
    static constexpr const char* kFallbackVersion = "0.5.1";

    explicit UpdateSetupScreen(QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    bool autoCheck() const { return m_autoCheck; }
    QString versionText() const { return m_versionText; }
    KitSwitch* autoCheckSwitch() const { return m_switch; }
    QToolButton* skipButton() const { return m_skip; }
    KitButton* continueButton() const { return m_continue; }

    // The program's version as the platform reports it; empty when unknown.
    static QString readAppVersion();

    void finish(bool skip = false);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitTitleToBackControl();
    void loadVersion();
    void leave();
    void setBusy(bool busy);
    void applyTexts();

    bool m_autoCheck = true;
    bool m_busy = false;
    QString m_versionText = QString::fromLatin1(kFallbackVersion);

    QWidget* m_bar = nullptr;
    QPointer<QWidget> m_back;
    QLabel* m_title = nullptr;
    QToolButton* m_skip = nullptr;
    QLabel* m_heading = nullptr;
    QLabel* m_explanation = nullptr;
    QLabel* m_switchTitle = nullptr;
    QLabel* m_switchSubtitle = nullptr;
    KitSwitch* m_switch = nullptr;
    QLabel* m_versionLabel = nullptr;
    QLabel* m_versionValue = nullptr;
    QLabel* m_footnote = nullptr;
    KitButton* m_continue = nullptr;
    InlineLoadingIndicator* m_spinner = nullptr;
};
