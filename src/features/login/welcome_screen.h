#pragma once

#include <QWidget>

class FeatureItem;
class KitButton;
class QLabel;

// The first page of a first start ("/welcome"): the product, its three
// features and "Get Started", which marks the first start as done and goes on
// to the update question (when it was never answered) or to the sign-in page.
class WelcomeScreen : public QWidget
{
    Q_OBJECT
public:
    explicit WelcomeScreen(QWidget* parent = nullptr);

    KitButton* getStartedButton() const { return m_getStarted; }
    QList<FeatureItem*> featureItems() const { return m_features; }

    // The location "Get Started" leads to for the settings of the moment.
    static QString nextLocation();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void completeWelcome();
    void applyTexts();

    QLabel* m_logo = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_tagline = nullptr;
    QList<FeatureItem*> m_features;
    KitButton* m_getStarted = nullptr;
};
