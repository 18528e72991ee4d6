#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class QPushButton;
class QToolButton;

// The card shown instead of an image from an untrusted host: it explains the
// block, loads the image once on request and explains domain protection.
class UntrustedImagePlaceholder : public QWidget
{
    Q_OBJECT
public:
    UntrustedImagePlaceholder(const QUrl& uri, std::function<void()> onLoad, QWidget* parent = nullptr);

    QPushButton* loadButton() const { return m_load; }
    QToolButton* helpButton() const { return m_help; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* m_load;
    QToolButton* m_help;
};

// The explanation of domain protection, shared with the link opener.
void showDomainTrustInfo(QWidget* context);
