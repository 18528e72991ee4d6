/*
 * Turns one row of the field table into an input widget and wires it in both directions to the
 * ServerSettingsEditor. A user's edit goes from the widget's signal to an editor setter, and a
 * setter that returns false leads to resync, which brings the input back to what the editor holds.
 * The other direction is the returned sync function, which copies the value and the saving lock
 * from the editor. Binding alone does not run sync, so the caller has to run it once before the
 * input shows the editor's value.
 */
#include "features/server_settings/server_settings_field_binding.h"

#include "base/app_localizations.h"
#include "features/server_settings/server_settings_editor.h"
#include "features/server_settings/server_settings_inputs.h"
#include "ui/kit_style.h"
#include "ui/symbol_icons.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>

namespace {

// A row without an icon carries an empty name, as fileDownloadMode does, and gets a null QIcon
// instead of a symbol lookup. The pointer is tested before its first character is read.
QIcon fieldIcon(const ServerSettingField& field)
{
    if (!field.icon.name || !*field.icon.name) return {};
    return Symbols::icon(field.icon, KitRole::onSurfaceVariant);
}

} // namespace

ServerSettingBinding bindServerSetting(const ServerSettingField& field, ServerSettingsEditor& edited,
                                       const QWidget* themed, QWidget* parent, std::function<void()> resync)
{
    const AppLocalizations& l10n = AppLocalizations::forContext(themed);
    // The id is copied because the lambdas below outlive this call, while field may be an element
    // of a temporary list.
    const QString id = field.id;
    const QString label = serverSettingLabel(field, l10n);
    const QString help = serverSettingHelpText(field, l10n, edited);
    // Captured as a plain pointer, so the editor has to outlive the connections and each later
    // call of sync.
    ServerSettingsEditor* editor = &edited;
    ServerSettingBinding bound;
    // An alias into the result: a case that assigns widget fills bound.widget. A new kind needs a
    // case that does so, because the line after the switch dereferences it.
    QWidget*& widget = bound.widget;
    switch (field.kind) {
    case ServerSettingKind::switchRow: {
        auto* row = new ServerSettingSwitchRow(label, help, parent);
        // themed is the context object, so the connection ends when either the row or themed is
        // destroyed.
        QObject::connect(row, &ServerSettingSwitchRow::toggled, themed, [resync, editor, id](bool on) {
            if (!editor->setSwitch(id, on)) resync(); // refused while saving
        });
        // The caller may keep sync longer than the row lives; the QPointer turns null on deletion
        // and sync then does nothing.
        QPointer<ServerSettingSwitchRow> guard(row);
        bound.sync = [guard, editor, id] {
            if (!guard) return;
            guard->setValue(editor->switchValue(id));
            guard->setInteractive(!editor->isSaving());
        };
        widget = row;
        break;
    }
    // These kinds share one widget and differ only in options: secretText sets obscured and
    // integer sets numeric. Even an integer travels to the editor as text.
    case ServerSettingKind::text:
    case ServerSettingKind::secretText:
    case ServerSettingKind::integer: {
        ServerSettingTextField::Options options;
        options.label = label;
        options.icon = fieldIcon(field);
        options.help = help;
        options.obscured = field.kind == ServerSettingKind::secretText;
        options.minLines = field.minLines;
        options.maxLines = field.maxLines;
        options.capitals = field.capitals;
        options.monospace = field.monospace;
        options.numeric = field.kind == ServerSettingKind::integer;
        auto* input = new ServerSettingTextField(options, parent);
        QObject::connect(input, &ServerSettingTextField::edited, themed, [resync, editor, id](const QString& text) {
            if (!editor->setText(id, text)) resync();
        });
        QPointer<ServerSettingTextField> guard(input);
        bound.sync = [guard, editor, id] {
            if (!guard) return;
            guard->setText(editor->text(id));
            guard->setReadOnly(editor->isSaving());
        };
        widget = input;
        break;
    }
    case ServerSettingKind::unlimited: {
        auto* input = new ServerSettingUnlimitedField(label, fieldIcon(field), l10n.serverSettingsUnlimited(), parent);
        QObject::connect(input, &ServerSettingUnlimitedField::edited, themed,
                         [resync, editor, id](const QString& text) {
                             if (!editor->setText(id, text)) resync();
                         });
        // Redraws after success too, unlike the text handlers, because the toggle also changes the
        // text: with "50" typed, turning it on makes the editor's text "-1", and turning it off
        // brings "50" back.
        QObject::connect(input, &ServerSettingUnlimitedField::unlimitedToggled, themed, [resync, editor, id](bool on) {
            editor->setUnlimited(id, on);
            resync();
        });
        QPointer<ServerSettingUnlimitedField> guard(input);
        bound.sync = [guard, editor, id] {
            if (!guard) return;
            guard->setUnlimited(editor->isUnlimited(id));
            guard->setText(editor->text(id));
            guard->setInteractive(!editor->isSaving());
            guard->setReadOnly(editor->isSaving());
        };
        widget = input;
        break;
    }
    case ServerSettingKind::captchaProvider: {
        auto* input =
            new ServerSettingChoiceField(label, fieldIcon(field), help, serverSettingsCaptchaProviders(), parent);
        // An empty choice is ignored by the editor, not only one made during a save.
        QObject::connect(input, &ServerSettingChoiceField::chosen, themed, [resync, editor](const QString& value) {
            if (!editor->setCaptchaProvider(value)) resync();
        });
        QPointer<ServerSettingChoiceField> guard(input);
        bound.sync = [guard, editor] {
            if (!guard) return;
            guard->setValue(editor->captchaProvider());
            guard->setInteractive(!editor->isSaving());
        };
        widget = input;
        break;
    }
    case ServerSettingKind::fileDownloadMode: {
        auto* input = new ServerSettingSegmentedField(label, help, serverSettingsDownloadModes(), parent);
        QObject::connect(input, &ServerSettingSegmentedField::chosen, themed, [resync, editor](const QString& value) {
            if (!editor->setFileDownloadMode(value)) resync();
        });
        QPointer<ServerSettingSegmentedField> guard(input);
        bound.sync = [guard, editor] {
            if (!guard) return;
            guard->setValue(editor->fileDownloadMode());
            guard->setInteractive(!editor->isSaving());
        };
        widget = input;
        break;
    }
    case ServerSettingKind::sharedToken: {
        auto* input =
            new ServerSettingTokenField(label, fieldIcon(field), l10n.serverSettingsPlatformTokenClear(), parent);
        QObject::connect(input, &ServerSettingTokenField::edited, themed, [resync, editor, id](const QString& text) {
            if (!editor->setText(id, text)) resync();
        });
        // The clear box has no row in the field table; its state is an editor switch with an id of
        // its own, next to the typed token stored under the field's id.
        QObject::connect(input, &ServerSettingTokenField::clearToggled, themed, [resync, editor](bool on) {
            if (!editor->setSwitch(QStringLiteral("platformAuthTokenClear"), on)) resync();
        });
        QPointer<ServerSettingTokenField> guard(input);
        // sync works out the help text anew on each run and needs the whole field for it, so it
        // keeps a copy instead of the reference.
        const ServerSettingField copy = field;
        bound.sync = [themed, guard, editor, id, copy] {
            if (!guard) return;
            guard->input()->setText(editor->text(id));
            // Whether the server holds a token can change with a load, so the help text can't stay
            // as it was at build time. This reads themed's language, so themed must still exist
            // when sync runs.
            guard->setTokenConfigured(editor->platformTokenSet(),
                                      serverSettingHelpText(copy, AppLocalizations::forContext(themed), *editor));
            guard->setClear(editor->switchValue(QStringLiteral("platformAuthTokenClear")));
            guard->setReadOnly(editor->isSaving());
            guard->clearBox()->setEnabled(!editor->isSaving());
        };
        widget = input;
        break;
    }
    case ServerSettingKind::readOnlyTile: {
        auto* tile = new ServerSettingReadOnlyTile(fieldIcon(field), label, parent);
        QPointer<ServerSettingReadOnlyTile> guard(tile);
        // The tile takes no input, so there is no signal to connect and no saving lock to apply.
        bound.sync = [guard, editor, id] {
            if (guard) guard->setValue(editor->tileValue(id));
        };
        widget = tile;
        break;
    }
    }
    // Gives each input a name that findChild and style sheets can use, for example
    // "serverSetting-smtpHost".
    widget->setObjectName(QStringLiteral("serverSetting-") + id);
    return bound;
}
