/*
 * Lets the signed-in user edit the own profile and sends the fields that differ from what was
 * loaded, plus a picked picture. The constructor takes the session's profile into m_loaded, fills
 * the form from it and keeps it as the baseline for later comparisons. Picking a picture stores
 * its path and bytes and swaps a preview in for the current avatar; nothing is uploaded before a
 * save. saveProfile copies the form into a ProfileChanges, awaits sendProfileChanges, refreshes
 * the session's profile, reports the result and leaves the page if every request succeeded.
 */
#include "features/people/profile_edit_screen.h"

#include "api/ov_api_client.h"
#include "base/app_localizations.h"
#include "base/while_alive.h"
#include "features/people/profile_picture_widget.h"
#include "session/auth_state.h"
#include "shell/app_router.h"
#include "shell/page_router.h"
#include "storage/file_dialogs.h"
#include "ui/clickable_frame.h"
#include "ui/form_field.h"
#include "ui/image_content_format.h"
#include "ui/inline_loading_indicator.h"
#include "ui/kit_button.h"
#include "ui/kit_glyphs.h"
#include "ui/kit_style.h"
#include "ui/kit_switch.h"
#include "ui/orvane_dialogs.h"
#include "ui/orvane_snackbar_service.h"
#include "ui/page_title_bar.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace {

constexpr int kProfileEditAvatarRadius = 60;

// The tappable avatar block: whatever is inside, plus a small camera badge.
class ProfileEditAvatarBlock : public ClickableFrame
{
public:
    ProfileEditAvatarBlock(std::function<void()> onTap, QWidget* parent) : ClickableFrame(std::move(onTap), parent)
    {
        // The extra 6 px leave 3 px for the ring on each side of the 120 px picture: the block is
        // 126 px square and the picture inside it is placed at (3, 3).
        const int side = kProfileEditAvatarRadius * 2 + 6;
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ring = KitStyle::color(this, KitRole::outline);
        ring.setAlphaF(0.2);
        painter.setPen(QPen(ring, 3));
        // A 3 px pen is centred on its path, so the 1.5 px inset keeps the stroke within the outer
        // 3 px; without it the edge of the widget would cut off half the ring.
        painter.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
};

// Crops the image to a circle of the given side, centred and without distortion. The image must
// not be null; refreshAvatar checks that before it calls.
QPixmap profileEditCircle(const QImage& image, int side)
{
    QPixmap out(side, side);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(QRectF(0, 0, side, side));
    painter.setClipPath(clip);
    // Expanding fills the square and lets the longer side stick out: a 400 x 200 image with side
    // 120 becomes 240 x 120 and is drawn at x = -60, so the clip cuts 60 px off each end.
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    painter.drawImage(QPointF((side - scaled.width()) / 2.0, (side - scaled.height()) / 2.0), scaled);
    return out;
}

QLabel* profileEditNote(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSize(9);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KitStyle::color(parent, KitRole::onSurfaceVariant));
    label->setPalette(palette);
    return label;
}

// What a save sends: the fields as they were when the user saved, and the profile they change.
struct ProfileChanges {
    qint64 uid = 0;
    QString password;
    UserProfile loaded;
    QString sign;
    QString introduction;
    QString email;
    bool publicEmail = false;
    bool showRead = false;
    bool showOnline = false;
    std::optional<QByteArray> picture;
};

// Sends each changed field, one request after another; true when the server took
// every one. It runs to its end also when the page closes meanwhile: what the
// user saved is sent. A failed request (logged by the request) counts as not taken.
QCoro::Task<bool> sendProfileChanges(ProfileChanges changes)
{
    OvApiClient& client = OvApiClient::instance();
    const qint64 uid = changes.uid;
    const QString password = changes.password;
    // The coroutine took changes by value, so this reference points into its own frame and stays
    // valid across the awaits, whatever happens to the page.
    const UserProfile& loaded = changes.loaded;
    bool allSaved = true;
    // A missing sign counts as empty, so leaving the field blank sends nothing. The co_await
    // stands left of && here and below: the other way round, one failure would skip every later
    // request.
    if (changes.sign != loaded.personalSign.value_or(QString()))
        allSaved = co_await client.users().changeSign(uid, password, changes.sign) && allSaved;
    if (changes.introduction != loaded.introduction.value_or(QString()))
        allSaved = co_await client.users().changeIntroduction(uid, password, changes.introduction) && allSaved;
    // An emptied email field is not sent, so the address on the server stays as it is.
    if (!changes.email.isEmpty() && changes.email != loaded.email)
        allSaved = co_await client.users().changeEmail(uid, password, changes.email) && allSaved;
    if (changes.publicEmail != loaded.publicEmail)
        allSaved = co_await client.users().changePublicEmail(uid, password, changes.publicEmail) && allSaved;
    // The two switches share one request. Each value is set only if its switch differs from the
    // loaded profile; nullopt stands for the one that was not changed.
    const std::optional<bool> readChange =
        changes.showRead != loaded.showReadStatus ? std::optional<bool>(changes.showRead) : std::nullopt;
    const std::optional<bool> onlineChange =
        changes.showOnline != loaded.showOnlineStatus ? std::optional<bool>(changes.showOnline) : std::nullopt;
    if (readChange || onlineChange)
        allSaved = co_await client.users().changePrivacy(uid, password, readChange, onlineChange) && allSaved;
    const std::optional<QByteArray>& picture = changes.picture;
    if (picture && !picture->isEmpty()) {
        if (co_await client.users().uploadUserAvatar(uid, password, *picture)) {
            // Every view of the own avatar loads it again under the new version.
            AuthState::instance().bumpAvatarVersion();
            // This empties Qt's application-wide pixmap cache, so other cached pixmaps have to be
            // made again too.
            QPixmapCache::clear();
        } else {
            allSaved = false;
        }
    }
    co_return allSaved;
}

} // namespace

ProfileEditScreen::ProfileEditScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("profileEditScreen"));
    setProperty("ovRole", QStringLiteral("page"));
    setAttribute(Qt::WA_StyledBackground, true);
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    // The baseline for the whole page: saving compares the fields with it, and onAuthChanged uses
    // it to tell which switches were touched.
    m_loaded = AuthState::instance().profile();

    // A grid, not a column: the router lays its back control over the top left corner.
    auto* column = new QGridLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The router lays its back control over the bar's leading corner.
    auto* bar =
        new PageTitleBar(m_loaded ? l10n.profileEditTitle() : QString(), PageTitleBar::Back::router, QString(), this);
    column->addWidget(bar, 0, 0);
    // Returning here leaves the form unbuilt and the AuthState connection unmade, which is why the
    // methods below test m_loaded or a widget before they use the form.
    if (!m_loaded) {
        // No own profile in the session: only a spinner, with the bar's way back.
        column->addWidget(new InlineLoadingIndicator(24, 24, this), 1, 0);
        column->setRowStretch(1, 1);
        return;
    }

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* host = new QWidget(scroll);
    auto* centreRow = new QHBoxLayout(host);
    centreRow->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(host);
    content->setMaximumWidth(600);
    // Stretches of 1:100:1 give the form nearly the whole width until its 600 px limit; beyond
    // that the side stretches share the rest evenly. At 1000 px each side gets 200.
    centreRow->addStretch(1);
    centreRow->addWidget(content, 100);
    centreRow->addStretch(1);
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(16, 16, 16, 16);
    form->setSpacing(10);

    QPointer<ProfileEditScreen> self(this);
    // The block holds a plain callback that is not disconnected when the page dies, so it goes
    // through a QPointer. The task it drops runs on by itself: a QCoro task starts at once and
    // need not be awaited.
    m_avatarBlock = new ProfileEditAvatarBlock(
        [self] {
            if (self) self->selectAvatar();
        },
        content);
    m_avatarBlock->setObjectName(QStringLiteral("profileEditAvatar"));
    m_avatar = new ProfilePictureWidget(m_loaded->avatar(), kProfileEditAvatarRadius, m_avatarBlock);
    m_avatar->move(3, 3);
    // The picture, the preview and the badge cover the block, so all three let the mouse through;
    // otherwise they would swallow the tap meant for it.
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Lies exactly over m_avatar; refreshAvatar shows one of the two at a time.
    m_pickedPreview = new QLabel(m_avatarBlock);
    m_pickedPreview->setFixedSize(kProfileEditAvatarRadius * 2, kProfileEditAvatarRadius * 2);
    m_pickedPreview->move(3, 3);
    m_pickedPreview->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pickedPreview->hide();
    auto* badge = new QLabel(m_avatarBlock);
    badge->setPixmap(kitGlyphBadge(this, KitGlyph::photoCamera, 34, 20));
    badge->setFixedSize(34, 34);
    // The 34 px badge starts at 126 - 36 = 90 and ends at 124, 2 px inside the block's right and
    // bottom edges.
    badge->move(m_avatarBlock->width() - 36, m_avatarBlock->height() - 36);
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    form->addWidget(m_avatarBlock, 0, Qt::AlignHCenter);

    auto* section = new QLabel(l10n.profileEditBasic(), content);
    QFont sectionFont = section->font();
    sectionFont.setPointSize(15);
    sectionFont.setBold(true);
    section->setFont(sectionFont);
    form->addWidget(section);

    auto* username =
        new FormField(l10n.profileEditUsername(), kitGlyphIcon(KitGlyph::person), FormField::Echo::normal, content);
    username->setObjectName(QStringLiteral("profileEditUsername"));
    // The "@" is for display only: the field is read-only and saveProfile does not read it.
    username->setText(QStringLiteral("@") + m_loaded->username);
    username->lineEdit()->setReadOnly(true);
    form->addWidget(username);
    form->addWidget(profileEditNote(l10n.profileEditUsernameFixed(), content));

    m_email = new FormField(l10n.profileEditEmail(), kitGlyphIcon(KitGlyph::mail), FormField::Echo::normal, content);
    m_email->setObjectName(QStringLiteral("profileEditEmail"));
    m_email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_email->setText(m_loaded->email);
    form->addWidget(m_email);

    // Adds a row with title, note and switch to the form and returns the switch. The title is a
    // separate label, so it is also given to the switch as its accessible name.
    const auto addSwitch = [&](const QString& title, const QString& note, bool on, const char* name) {
        auto* row = new QWidget(content);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 4, 0, 4);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(new QLabel(title, row));
        texts->addWidget(profileEditNote(note, row));
        rowLayout->addLayout(texts, 1);
        auto* toggle = new KitSwitch(row);
        toggle->setObjectName(QString::fromLatin1(name));
        toggle->setAccessibleName(title);
        toggle->setChecked(on);
        rowLayout->addWidget(toggle, 0, Qt::AlignVCenter);
        form->addWidget(row);
        return toggle;
    };
    m_publicEmail = addSwitch(l10n.profileEditPublicEmail(), l10n.profileEditPublicEmailNote(), m_loaded->publicEmail,
                              "profileEditPublicEmail");
    m_readStatus = addSwitch(l10n.profileEditReadStatus(), l10n.profileEditReadStatusNote(), m_loaded->showReadStatus,
                             "profileEditReadStatus");
    m_onlineStatus = addSwitch(l10n.profileEditOnlineStatus(), l10n.profileEditOnlineStatusNote(),
                               m_loaded->showOnlineStatus, "profileEditOnlineStatus");

    auto* bio = new FormField(l10n.profileEditBio(), kitGlyphIcon(KitGlyph::edit), FormField::Echo::normal, content);
    bio->setObjectName(QStringLiteral("profileEditBio"));
    m_bio = bio->lineEdit();
    m_bio->setPlaceholderText(l10n.profileEditBioHint());
    m_bio->setText(m_loaded->personalSign.value_or(QString()));
    form->addWidget(bio);

    form->addWidget(new QLabel(l10n.profileEditIntroduction(), content));
    m_introduction = new QPlainTextEdit(content);
    m_introduction->setObjectName(QStringLiteral("profileEditIntroduction"));
    m_introduction->setPlaceholderText(l10n.profileEditIntroductionHint());
    m_introduction->setPlainText(m_loaded->introduction.value_or(QString()));
    // Tab moves on to the next control instead of typing a tab, so the form can be walked through
    // by keyboard.
    m_introduction->setTabChangesFocus(true);
    const int lineHeight = m_introduction->fontMetrics().lineSpacing();
    // Room for six lines plus 16 px for the frame and margins: at a line spacing of 20 px that
    // makes 136 px. Longer text scrolls.
    m_introduction->setFixedHeight(lineHeight * 6 + 16);
    form->addWidget(m_introduction);

    m_changePassword = new KitButton(KitButton::Kind::tonal, l10n.profileEditChangePassword(), false, content);
    m_changePassword->setObjectName(QStringLiteral("profileEditChangePassword"));
    m_changePassword->setLeadingIcon(kitGlyphIcon(KitGlyph::lockReset));
    connect(m_changePassword, &KitButton::clicked, this, [this] {
        if (AppRouter* router = pageRouter(this)) router->push(QStringLiteral("/change-password"));
    });
    form->addWidget(m_changePassword);

    m_save = new KitButton(KitButton::Kind::filled, l10n.profileEditSave(), false, content);
    m_save->setObjectName(QStringLiteral("profileEditSave"));
    m_save->setLeadingIcon(kitGlyphIcon(KitGlyph::check));
    connect(m_save, &KitButton::clicked, this, [this] { saveProfile(); });
    form->addWidget(m_save);
    form->addStretch(1);
    scroll->setWidget(host);
    column->addWidget(scroll, 1, 0);
    column->setRowStretch(1, 1);

    // Connected last, when the switches that onAuthChanged reads exist.
    connect(&AuthState::instance(), &AuthState::changed, this, &ProfileEditScreen::onAuthChanged);
}

// Brings the privacy switches in line with a profile that changed while the page is open. The text
// fields, the public email switch and the avatar are left as they are.
void ProfileEditScreen::onAuthChanged()
{
    const std::optional<UserProfile>& now = AuthState::instance().profile();
    if (!now || !m_loaded || !m_readStatus) return;
    // A switch the user left alone follows a change made elsewhere.
    const bool readUntouched = m_readStatus->isChecked() == m_loaded->showReadStatus;
    const bool onlineUntouched = m_onlineStatus->isChecked() == m_loaded->showOnlineStatus;
    if (!readUntouched && !onlineUntouched) return;
    // Both switches already show the session's values, so there is nothing to set.
    if (now->showReadStatus == m_readStatus->isChecked() && now->showOnlineStatus == m_onlineStatus->isChecked())
        return;
    if (readUntouched) m_readStatus->setChecked(now->showReadStatus);
    if (onlineUntouched) m_onlineStatus->setChecked(now->showOnlineStatus);
}

// Goes back to the page before this one, or to the account page when there is no history to return
// to. Without a router it does nothing.
void ProfileEditScreen::leave()
{
    AppRouter* router = pageRouter(this);
    if (!router) return;
    if (router->canPop())
        router->pop();
    else
        router->go(QStringLiteral("/account"));
}

// m_saving is what saveProfile tests to refuse a second run; disabling the button shows the same
// state to the user.
void ProfileEditScreen::setSaving(bool saving)
{
    m_saving = saving;
    if (m_save) m_save->setEnabled(!saving);
}

// Chooses between the current avatar and the picked picture. It must run after every change to
// m_pickedBytes or m_pickedPath, or the preview no longer matches what a save would send.
void ProfileEditScreen::refreshAvatar()
{
    if (!m_avatar) return;
    QImage image;
    if (m_pickedBytes) image = ImageContentFormat::read(*m_pickedBytes);
    // The file is read again only if the bytes are missing or give no image.
    if (image.isNull() && m_pickedPath) {
        QImageReader reader(*m_pickedPath);
        ImageContentFormat::apply(reader);
        image = reader.read();
    }
    // A picture that cannot be decoded leaves the current avatar in view instead of an empty
    // circle.
    const bool picked = hasPickedAvatar() && !image.isNull();
    if (picked) m_pickedPreview->setPixmap(profileEditCircle(image, kProfileEditAvatarRadius * 2));
    m_pickedPreview->setVisible(picked);
    m_avatar->setVisible(!picked);
}

// Takes the file's bytes at once, so moving or deleting the file later does not affect the save.
// False means the file could not be opened or was empty; an earlier pick then stays in place.
bool ProfileEditScreen::pickAvatarFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) return false;
    m_pickedPath = path;
    m_pickedBytes = bytes;
    refreshAvatar();
    return true;
}

// Drops the local pick and shows the current avatar again; no request is sent.
void ProfileEditScreen::removePickedAvatar()
{
    m_pickedPath.reset();
    m_pickedBytes.reset();
    refreshAvatar();
}

// Asks what to do with the avatar and then, for a change, which file to take. Closing either
// dialog without a choice ends it with nothing changed.
QCoro::Task<> ProfileEditScreen::selectAvatar()
{
    if (!m_loaded) co_return;
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    enum Choice { change, remove };
    OrvaneDialogOptions<int> options;
    options.actions.append(OrvaneDialogAction<int>{l10n.profileEditChangeAvatar(), int(change), true});
    if (hasPickedAvatar() || m_loaded->avatarUrl)
        options.actions.prepend(OrvaneDialogAction<int>{l10n.profileEditRemoveAvatar(), int(remove)});
    const std::optional<int> choice = co_await whileAlive(
        this, showOrvaneInfoDialog<int>(this, QString(), l10n.profileEditAvatar(), std::move(options)));
    if (!choice) co_return;
    if (*choice == remove) {
        removePickedAvatar();
        co_return;
    }
    // The shared pointer is held in the coroutine's frame, which keeps the dialogs object alive
    // while the file dialog is open.
    std::shared_ptr<FileDialogs> dialogs = FileDialogs::current();
    if (!dialogs) co_return;
    const QStringList images = QString::fromLatin1("png jpg jpeg gif webp bmp").split(u' ');
    const std::optional<QString> path = co_await whileAlive(this, dialogs->openFilePath(images));
    if (!path) co_return;
    pickAvatarFile(*path);
}

QCoro::Task<> ProfileEditScreen::saveProfile()
{
    AuthState& auth = AuthState::instance();
    const std::optional<qint64> uid = auth.uid();
    const std::optional<QString> password = auth.password();
    // Nothing suspends between this test of m_saving and setSaving(true), so a second click cannot
    // slip in and send the same changes twice.
    if (!uid || !password || !m_loaded || m_saving) co_return;
    setSaving(true);
    // What to send, read before the first request: the fields may change while it runs.
    ProfileChanges changes;
    changes.uid = *uid;
    changes.password = *password;
    changes.loaded = *m_loaded;
    // Trimmed before the comparison, so spaces typed around an unchanged text do not cause a
    // request: " hello " still equals a loaded "hello".
    changes.sign = m_bio->text().trimmed();
    changes.introduction = m_introduction->toPlainText().trimmed();
    changes.email = m_email->text().trimmed();
    changes.publicEmail = m_publicEmail->isChecked();
    changes.showRead = m_readStatus->isChecked();
    changes.showOnline = m_onlineStatus->isChecked();
    changes.picture = m_pickedBytes;
    // pickAvatarFile stores path and bytes together, so this read is a fallback for a path without
    // bytes. If the file cannot be opened, no picture is sent and the other fields still are.
    if ((!changes.picture || changes.picture->isEmpty()) && m_pickedPath) {
        QFile file(*m_pickedPath);
        if (file.open(QIODevice::ReadOnly)) changes.picture = file.readAll();
    }
    // The changes are moved into the task, which from here on needs neither the page nor its
    // widgets.
    const bool allSaved = co_await whileAlive(this, sendProfileChanges(std::move(changes)));
    setSaving(false);
    // Fetched after a partial failure too, since the server may have taken some of the fields.
    co_await whileAlive(this, auth.refreshProfile());
    const AppLocalizations& l10n = AppLocalizations::forContext(this);
    if (allSaved)
        OrvaneSnackbarService::instance().showSuccess(l10n.profileEditUpdated());
    else
        OrvaneSnackbarService::instance().showError(l10n.profileEditPartialFailure());
    // Emitted before leave(), so listeners hear the result before the router moves away from the
    // page.
    Q_EMIT saveFinished(allSaved);
    // After a partial failure the page stays open with the user's entries, ready for another try.
    if (allSaved) leave();
}
