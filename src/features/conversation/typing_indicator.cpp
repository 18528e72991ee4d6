/*
 * Draws the line that names who is typing, beside three dots moving in a wave. A new status list,
 * a palette change or a language change leads to refresh(), which rebuilds the text, recolours the
 * label and hides the whole line when the text is empty. That visibility also drives the dots,
 * whose animation starts on their show event and stops on their hide event. Each animation value
 * asks for a repaint, and the paint code derives size, lift and opacity from that one value.
 */
#include "features/conversation/typing_indicator.h"

#include "base/app_localizations.h"
#include "chat/chat_data_service.h"
#include "ui/kit_style.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace {

double wrapUnit(double value)
{
    // fmod keeps the sign of its argument, so a negative phase needs one more turn: -0.14 becomes
    // 0.86.
    const double wrapped = std::fmod(value, 1.0);
    return wrapped < 0 ? wrapped + 1.0 : wrapped;
}

double easeOutCubic(double t)
{
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(t);
}

double easeInCubic(double t)
{
    return QEasingCurve(QEasingCurve::InCubic).valueForProgress(t);
}

// The gentle ease-in and ease-out of the dots' lift.
double easeOutLift(double t)
{
    return QEasingCurve(QEasingCurve::OutQuad).valueForProgress(t);
}

double easeInLift(double t)
{
    return QEasingCurve(QEasingCurve::InQuad).valueForProgress(t);
}

} // namespace

TypingIndicator::TypingIndicator(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("typingIndicator"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(0);
    m_dots = new TypingIndicatorDots(this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("typingIndicatorText"));
    // Names are shown literally, even when they contain markup.
    m_label->setTextFormat(Qt::PlainText);
    // The text's own width does not count in the layout, so long names can't force the window
    // wider.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont font = m_label->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    m_label->setFont(font);
    row->addSpacing(2);
    row->addWidget(m_dots, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(m_label, 1);
    refresh();
}

void TypingIndicator::setStatuses(const QList<TypingStatus>& statuses)
{
    m_statuses = statuses;
    refresh();
}

QString TypingIndicator::text() const
{
    return m_label->text();
}

QString TypingIndicator::cachedName(const AppLocalizations& l10n, qint64 uid)
{
    // The cache key is the letter U and the uid, so 42 is looked up as U42. A profile with an
    // empty name counts as unknown.
    const std::optional<UserProfile> profile =
        ChatDataService::instance().users().get(QStringLiteral("U") + QString::number(uid));
    if (profile && !profile->username.isEmpty()) return profile->username;
    return l10n.convTypingUnknownUser(QString::number(uid));
}

QString TypingIndicator::lineText(const AppLocalizations& l10n, const QList<TypingStatus>& statuses,
                                  const NameOf& nameOf)
{
    // A user with several entries is named once, at the first place: uids 7, 9, 7, 4 give 7, 9, 4,
    // so the line names 7 and counts 2 others.
    QList<qint64> uids;
    for (const TypingStatus& status : statuses) {
        if (!uids.contains(status.uid)) uids.append(status.uid);
    }
    if (uids.isEmpty()) return {};
    const QString first = nameOf(uids.at(0));
    if (uids.size() == 1) return l10n.convTypingOne(first);
    if (uids.size() == 2) return l10n.convTypingTwo(first, nameOf(uids.at(1)));
    return l10n.convTypingMany(first, QString::number(uids.size() - 1));
}

void TypingIndicator::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) refresh();
}

void TypingIndicator::refresh()
{
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    const QString line =
        lineText(l10n, m_statuses, [&l10n](qint64 uid) { return TypingIndicator::cachedName(l10n, uid); });
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(this, KitRole::onSurfaceVariant));
    m_label->setPalette(palette);
    m_label->setText(line);
    setVisible(!line.isEmpty());
}

TypingIndicatorDots::TypingIndicatorDots(QWidget* parent) : QWidget(parent)
{
    setFixedSize(28, 12);
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(1200);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

// Each dot runs 0.14 of a cycle behind the one before it, growing for 55% of the cycle and
// shrinking for the rest. At v = 0, dot 0 is at 0, while dot 1 has t = 0.86 and is still at about
// 0.67.
double TypingIndicatorDots::dotProgress(double v, int i)
{
    const double t = wrapUnit(v - 0.14 * i);
    if (t < 0.55) return easeOutCubic(t / 0.55);
    return 1.0 - easeInCubic((t - 0.55) / 0.45);
}

double TypingIndicatorDots::dotLift(double v, int i)
{
    const double t = wrapUnit(v - 0.16 * i);
    if (t < 0.5) return easeOutLift(t / 0.5);
    return 1.0 - easeInLift((t - 0.5) / 0.5);
}

void TypingIndicatorDots::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // After a hide the wave begins again from 0.
    if (m_animation->state() != QAbstractAnimation::Running) m_animation->start();
}

void TypingIndicatorDots::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_animation->stop();
}

void TypingIndicatorDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double v = m_animation->currentValue().toDouble();
    const QColor base = KitStyle::color(this, KitRole::onSurfaceVariant);
    // The widths are needed before the first dot is drawn, because their changing sum decides
    // where the centred row starts. At v = 0 they are about 3.4, 4.6 and 5.1, so the row takes
    // 22.1 px and starts at 2.9.
    double widths[3];
    double total = 0;
    for (int i = 0; i < 3; ++i) {
        widths[i] = 3.4 + 1.8 * dotProgress(v, i);
        total += widths[i] + 3.0; // 1.5 px either side
    }
    double x = (width() - total) / 2.0;
    for (int i = 0; i < 3; ++i) {
        const double progress = dotProgress(v, i);
        const double size = widths[i];
        x += 1.5;
        const double y = (height() - size) / 2.0 - dotLift(v, i);
        painter.setBrush(KitStyle::withAlpha(base, 0.32 + 0.68 * progress));
        painter.drawEllipse(QRectF(x, y, size, size));
        x += size + 1.5;
    }
}
