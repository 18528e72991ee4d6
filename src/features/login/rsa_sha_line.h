#pragma once

#include <QWidget>

class CodeBlock;
class QLabel;

// One labelled key fingerprint: the label in a muted small style, then the
// fingerprint in a selectable monospace box.
class RsaShaLine : public QWidget
{
    Q_OBJECT
public:
    RsaShaLine(const QString& label, const QString& fingerprint, QWidget* parent = nullptr);

    QString label() const;
    QString fingerprint() const;

private:
    QLabel* m_label;
    CodeBlock* m_code;
};
