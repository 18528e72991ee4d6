#pragma once

#include <QMargins>
#include <QWidget>

class QTextEdit;

// Machine-like text (a key fingerprint, a PEM block, a hash) in a selectable
// monospace box that wraps long lines and grows with its text.
class CodeBlock : public QWidget
{
    Q_OBJECT
public:
    explicit CodeBlock(const QString& text, double fontSize = 11, QMargins contentInsets = QMargins(10, 8, 10, 8),
                       QWidget* parent = nullptr);

    QString text() const;
    QTextEdit* textView() const { return m_text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int textHeightFor(int textWidth) const;

    QTextEdit* m_text;
    QMargins m_insets;
};
