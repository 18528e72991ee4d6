#pragma once

#include "features/server_settings/server_settings_fields.h"
#include "features/server_settings/server_settings_frame.h"
#include "ui/admin_page_kit.h"
#include "ui/text_controller.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class InlineLoadingIndicator;
class QLabel;
class QScrollArea;
class QToolButton;
class ServerSettingsEditor;

// The root account's editor of the server's settings ("/admin/server-settings"):
// the fields section by section or as search results, Save and Undo, and a
// question before unsaved edits are dropped by leaving or refreshing. Anybody
// else sees why the page is closed to them, and nothing is loaded or sent.
// While a save runs every input is read-only and Refresh, Undo and Save are off.
class ServerSettingsScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxListWidth = 640;
    static constexpr int kPairMinWidth = 560;

    // What the body shows.
    enum class View { noAccess, loading, editor, loadFailed };

    explicit ServerSettingsScreen(QWidget* parent = nullptr);
    ~ServerSettingsScreen() override;

    ServerSettingsEditor* editor() const { return m_editor; }
    View view() const { return m_view; }
    ServerSettingsSection selectedSection() const { return m_section; }
    TextController* searchController() const { return m_search; }
    AdminPageScaffold* scaffold() const { return m_scaffold; }
    ServerSettingsSaveBar* saveBar() const { return m_saveBar; }
    QToolButton* refreshButton() const { return m_refresh; }
    AdminSearchField* searchField() const { return m_searchField; }
    // Null on narrow panes (the dropdown shows instead), and the other way round.
    ServerSettingsSectionRail* sectionRail() const { return m_rail; }
    ServerSettingsSectionDropdown* sectionDropdown() const { return m_dropdown; }
    ServerSettingsPaneSwitcher* paneSwitcher() const { return m_pane; }
    // The ids of the fields shown now (the section's or the search hits), in order.
    QStringList shownFieldIds() const { return m_shownIds; }
    // The input element of a shown field; null when it is not shown.
    QWidget* fieldWidget(const QString& id) const;
    // The ids of the fields that stand side by side with another one now.
    QStringList pairedFieldIds() const;
    bool leaveAllowed() const { return m_leaveAllowed; }

    // Clears the search and shows the section.
    void selectSection(ServerSettingsSection section);

    // The way back (back control, Esc, Alt+Left, the mouse's back button):
    // answers true while it holds the page to ask about unsaved changes first.
    Q_INVOKABLE bool takeBackRequest();
    // Navigation that would drop the page (its section chosen again): answers
    // true while it holds the page to ask first, then goes to `location`.
    Q_INVOKABLE bool takeLeaveRequest(QString location);
    // The refresh action: asks first when there are unsaved changes.
    QCoro::Task<void> refresh();
    QCoro::Task<void> save();

Q_SIGNALS:
    // The page lets itself be popped (after the question, when one was asked).
    void leaving();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct BuiltField {
        QString id;
        QPointer<QWidget> widget;
        QPointer<QWidget> row;
    };

    bool ready() const;
    void rebuild();
    void syncChrome();
    void onAuthChanged();
    QWidget* buildBody();
    QWidget* buildEditorLayout();
    QWidget* buildNoAccess();
    QWidget* buildLoadFailed();
    void rebuildPane(bool keepScroll);
    QWidget* buildSectionContent(const QList<ServerSettingField>& fields);
    QWidget* buildSearchResults(const QList<ServerSettingField>& fields);
    QWidget* buildFieldRows(const QList<ServerSettingField>& fields, bool pairs, QWidget* parent);
    QWidget* buildField(const ServerSettingField& field, QWidget* parent);
    QList<ServerSettingField> paneFields() const;
    QString paneSignature() const;
    QString paneKey() const;
    bool isWideNow() const;
    bool pairsNow() const;
    void syncFields();
    void onEditorChanged();
    void onSearchChanged();
    QScrollArea* scrollList(QWidget* column, const QString& name);
    // Asks about unsaved edits; confirmed, the page goes back (no location) or to the location.
    QCoro::Task<void> runLeaveGuard(std::optional<QString> location = std::nullopt);
    QCoro::Task<bool> confirmDiscard(QString confirmLabel);
    void leave(const std::optional<QString>& location = std::nullopt);

    ServerSettingsEditor* m_editor = nullptr;
    AdminPageScaffold* m_scaffold = nullptr;
    ServerSettingsSaveBar* m_saveBar = nullptr;
    QToolButton* m_refresh = nullptr;
    InlineLoadingIndicator* m_refreshSpinner = nullptr;
    TextController* m_search = nullptr;
    QPointer<AdminSearchField> m_searchField;
    QPointer<ServerSettingsSectionRail> m_rail;
    QPointer<ServerSettingsSectionDropdown> m_dropdown;
    QPointer<ServerSettingsPaneSwitcher> m_pane;
    View m_view = View::loading;
    ServerSettingsSection m_section = ServerSettingsSection::general;
    bool m_wide = false;
    bool m_pairs = false;
    bool m_leaveAllowed = false;
    bool m_guardRunning = false;
    bool m_refreshRunning = false;
    QString m_builtSignature;
    QStringList m_shownIds;
    QList<BuiltField> m_fields;
    QList<std::function<void()>> m_syncers;
    // Each section's scroll position, by its value name.
    QHash<QString, int> m_scrollPositions;
};
