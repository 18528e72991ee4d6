#pragma once

#include "api/ov_account_records.h"
#include "base/app_localizations.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// The field rules of the registration steps and the values step one hands to
// step two. A rule returns the text shown under its field, empty when the
// text passes.
class RegisterRules
{
public:
    static constexpr int kMinUsernameLength = 3;

    // Checked as typed: a name is never trimmed.
    static QString usernameError(const AppLocalizations& l10n, const QString& text);
    static QString passwordError(const AppLocalizations& l10n, const QString& text);
    static QString confirmError(const AppLocalizations& l10n, const QString& text, const QString& password);
    static QString captchaError(const AppLocalizations& l10n, const QString& text);
    // On the trimmed text.
    static QString emailError(const AppLocalizations& l10n, const QString& text);
    static QString codeError(const AppLocalizations& l10n, const QString& text);
    // The trimmed code as a number ("012345" is 12345); none when it is not one.
    static std::optional<qint64> parseCode(const QString& text);

    // What step one knows when "Next" is pressed.
    struct StepOne {
        QString username;
        QString password;
        bool requiresEmail = false;
        bool captchaEnabled = false;
        bool webCaptcha = false;
        std::optional<QString> captchaToken;
        std::optional<OvCaptchaInfo> captcha;
        QString captchaCode;
    };
    // The route extra of "/register/step2": a web captcha carries its token,
    // any other form the picture's stamp and the typed answer (null without them).
    static QVariantMap handOver(const StepOne& step);
};
