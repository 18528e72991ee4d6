/*
 * Checks the registration fields and packs step one's values for the route. Where a field can fail
 * in several ways, the tests run from the plainest failure to the most detailed and the first
 * match is returned, so their order decides what the user reads. Nothing about the form is stored
 * between calls; confirmError gets the password to compare with as an argument.
 */
#include "features/login/register_rules.h"

#include <QRegularExpression>

QString RegisterRules::usernameError(const AppLocalizations& l10n, const QString& text)
{
    if (text.isEmpty()) return l10n.registerUsernameEmpty();
    // The length counts UTF-16 units, spaces included: "ab" is too short, "ab" with a space after
    // it passes.
    if (text.size() < kMinUsernameLength) return l10n.registerUsernameTooShort();
    return {};
}

QString RegisterRules::passwordError(const AppLocalizations& l10n, const QString& text)
{
    return text.isEmpty() ? l10n.registerPasswordEmpty() : QString();
}

QString RegisterRules::confirmError(const AppLocalizations& l10n, const QString& text, const QString& password)
{
    if (text.isEmpty()) return l10n.registerConfirmEmpty();
    if (text != password) return l10n.registerPasswordsDiffer();
    return {};
}

QString RegisterRules::captchaError(const AppLocalizations& l10n, const QString& text)
{
    return text.isEmpty() ? l10n.registerCaptchaEmpty() : QString();
}

QString RegisterRules::emailError(const AppLocalizations& l10n, const QString& text)
{
    static const QRegularExpression address(QStringLiteral("^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}$"));
    const QString value = text.trimmed();
    if (value.isEmpty()) return l10n.registerEmailRequired();
    const qsizetype at = value.indexOf(u'@');
    if (at < 0) return l10n.registerEmailNoAt();
    if (value.count(u'@') > 1) return l10n.registerEmailManyAt();
    const QString domain = value.mid(at + 1);
    if (domain.isEmpty() || !domain.contains(u'.')) return l10n.registerEmailNoDomain();
    if (!address.match(value).hasMatch()) return l10n.registerEmailInvalid();
    return {};
}

QString RegisterRules::codeError(const AppLocalizations& l10n, const QString& text)
{
    static const QRegularExpression sixDigits(QStringLiteral("^[0-9]{6}$"));
    if (text.isEmpty()) return l10n.registerCodeEmpty();
    // The text is taken as typed, so six digits with a space in front fail here, though parseCode
    // would accept them.
    if (!sixDigits.match(text).hasMatch()) return l10n.registerCodeSixDigits();
    return {};
}

std::optional<qint64> RegisterRules::parseCode(const QString& text)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    const QString value = text.trimmed();
    if (!integer.match(value).hasMatch()) return std::nullopt;
    bool ok = false;
    // The pattern admits numbers of any length; one beyond 64 bits, such as 9223372036854775808,
    // clears ok and gives none.
    const qint64 code = value.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return code;
}

QVariantMap RegisterRules::handOver(const StepOne& step)
{
    QVariantMap map;
    map.insert(QStringLiteral("username"), step.username);
    map.insert(QStringLiteral("password"), step.password);
    map.insert(QStringLiteral("requiresEmail"), step.requiresEmail);
    // A web captcha leaves the stamp and code keys out altogether; the picture form below inserts
    // both keys even when their values are null.
    if (step.webCaptcha) {
        map.insert(QStringLiteral("captchaToken"), step.captchaToken.value_or(QString()));
        return map;
    }
    map.insert(QStringLiteral("captchaStamp"), step.captcha ? QVariant(step.captcha->stamp) : QVariant());
    map.insert(QStringLiteral("captchaCode"), step.captchaEnabled ? QVariant(step.captchaCode) : QVariant());
    return map;
}
