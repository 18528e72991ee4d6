#pragma once

#include "models/chat_room.h"

#include <QList>
#include <QWidget>

#include <functional>

class AppLocalizations;
class QLabel;
class QVariantAnimation;

// The line under the message list naming who is typing, after three bouncing
// dots. Hidden while nobody types.
class TypingIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit TypingIndicator(QWidget* parent = nullptr);

    // The "typing" entries to name, in order; empty hides the line.
    void setStatuses(const QList<TypingStatus>& statuses);
    const QList<TypingStatus>& statuses() const { return m_statuses; }
    QString text() const;

    // The name of a typer: its cached profile's name, else "User <uid>".
    using NameOf = std::function<QString(qint64 uid)>;
    // "a is typing...", "a and b are typing...", "a and n others are typing..."
    // over the distinct uids in order; empty for none.
    static QString lineText(const AppLocalizations& l10n, const QList<TypingStatus>& statuses, const NameOf& nameOf);
    // A typer's name as the conversation knows it.
    static QString cachedName(const AppLocalizations& l10n, qint64 uid);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    QList<TypingStatus> m_statuses;
    QWidget* m_dots = nullptr;
    QLabel* m_label = nullptr;
};

// The three dots of the typing line: 28 x 12 px, a 1.2 s repeating wave.
class TypingIndicatorDots : public QWidget
{
    Q_OBJECT
public:
    explicit TypingIndicatorDots(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {28, 12}; }

    // The size (progress) and lift of dot i at the animation's value v (0..1).
    static double dotProgress(double v, int i);
    static double dotLift(double v, int i);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* m_animation = nullptr;
};
