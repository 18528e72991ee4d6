#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class AppLocalizations;
class QWidget;

// The app lock entries of the settings screen: lock now, biometric unlock and
// the master password card with its set, change and disable flows. The lock
// itself is LockService's; every entry shows its state and is drawn again
// whenever it notifies.
class LockSettingEditors
{
public:
    // The three entries; context is a widget of the settings screen.
    static QWidget* _buildLockNowSetting(QWidget* context, const AppLocalizations& l10n);
    static QWidget* _buildBiometricSetting(QWidget* context, const AppLocalizations& l10n);
    static QWidget* _buildMasterPasswordSetting(QWidget* context, const AppLocalizations& l10n);

    // The flows behind the master password card. entry is the widget that
    // started the flow: its snackbars show only while it is still on screen.
    static QCoro::Task<void> _handlePasswordAction(QWidget* entry, bool hadPassword);
    static QCoro::Task<void> _handleDisablePassword(QWidget* entry);
    // The biometric switch turned on or off.
    static QCoro::Task<void> _applyBiometric(QWidget* entry, bool on);

    // The snackbar text for a failed biometric switch (code of a LockException; empty for another error).
    static QString biometricFailureText(const AppLocalizations& l10n, const QString& code);
};

// Registers the editors of the app lock entries and of the media and chat limits.
void registerLockSettingEditors();
