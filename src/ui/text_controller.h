#pragma once

#include <QObject>
#include <QString>

// The text behind an input field, owned by the screen that reads it: the field
// shows and edits it, the screen may change it at any time.
class TextController : public QObject
{
    Q_OBJECT
public:
    explicit TextController(const QString& text = QString(), QObject* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void clear() { setText(QString()); }

Q_SIGNALS:
    void changed(const QString& text);

private:
    QString m_text;
};
