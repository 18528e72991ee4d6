/*
 * Finds the translated text for an ApiError by looking up its server code in a fixed table that
 * pairs codes with AppLocalizations getters. The lookup needs a catalogue for the given context
 * object; the chosen getter is then called on that catalogue. When there is no catalogue or no
 * matching row, the error's own message is returned unchanged, so a code unknown to the table
 * still gives the user whatever text came with the error. The code keeps no state between calls.
 */
#include "api/localize_api_error.h"

#include "base/app_localizations.h"

#include <QStringView>

namespace {

// One row of the table. It holds a view and a member pointer, not a finished text, so the table
// can be built without a catalogue and serves whichever one is passed in later. To support a new
// code, add a getter to AppLocalizations and a row here.
struct ErrorText {
    // A view does not own its characters. The rows use u"" literals, which live as long as the
    // program; a view of a temporary QString would dangle.
    QStringView code; // compared exactly, with case
    // Points to a const getter without arguments, so a text that needs a parameter, such as a size
    // limit, does not fit this table. The getter runs at lookup time, which lets the text follow
    // the catalogue in use at that moment.
    QString (AppLocalizations::*text)() const;
};

// Every error code with a text of its own. Two lower-case codes repeat the texts
// of their upper-case forms.
const ErrorText kErrorTexts[] = {
    {u"AUTH_TOKEN_EXPIRED", &AppLocalizations::apiErrorAuthTokenExpired},
    {u"AUTH_FAILED", &AppLocalizations::apiErrorAuthFailed},
    {u"AUTH_TOKEN_LIMIT_REACHED", &AppLocalizations::apiErrorAuthTokenLimitReached},
    {u"AUTH_NOT_AUTHENTICATED", &AppLocalizations::apiErrorAuthNotAuthenticated},
    {u"PERMISSION_DENIED", &AppLocalizations::apiErrorPermissionDenied},
    {u"VALIDATION_INVALID_REQUEST", &AppLocalizations::apiErrorValidationInvalidRequest},
    {u"VALIDATION_SEARCH_KEYWORD_TOO_SHORT", &AppLocalizations::apiErrorValidationSearchKeywordTooShort},
    {u"RESOURCE_NOT_FOUND", &AppLocalizations::apiErrorResourceNotFound},
    {u"RESOURCE_USER_NOT_FOUND", &AppLocalizations::apiErrorResourceUserNotFound},
    {u"RESOURCE_UNAVAILABLE", &AppLocalizations::apiErrorResourceUnavailable},
    {u"AUTH_CANNOT_REVOKE_CURRENT", &AppLocalizations::apiErrorAuthCannotRevokeCurrent},
    {u"PERMISSION_NOT_FRIENDS", &AppLocalizations::apiErrorPermissionNotFriends},
    {u"FRIEND_BLOCKED", &AppLocalizations::apiErrorFriendBlocked},
    {u"PERMISSION_NOT_GROUP_MEMBER", &AppLocalizations::apiErrorPermissionNotGroupMember},
    {u"FEATURE_DISABLED_PRIVATE_CHAT", &AppLocalizations::apiErrorFeatureDisabledPrivateChat},
    {u"FEATURE_DISABLED_GROUP_CHAT", &AppLocalizations::apiErrorFeatureDisabledGroupChat},
    {u"FEATURE_DISABLED_GROUP_CREATE", &AppLocalizations::apiErrorFeatureDisabledGroupCreate},
    {u"FEATURE_DISABLED_FRIEND_REQUEST", &AppLocalizations::apiErrorFeatureDisabledFriendRequest},
    {u"FEATURE_DISABLED_FORUM", &AppLocalizations::apiErrorFeatureDisabledForum},
    {u"FEATURE_DISABLED_STICKER", &AppLocalizations::apiErrorFeatureDisabledSticker},
    {u"FEATURE_DISABLED_ANNOUNCEMENT", &AppLocalizations::apiErrorFeatureDisabledAnnouncement},
    {u"RESOURCE_GROUP_NOT_FOUND", &AppLocalizations::apiErrorResourceGroupNotFound},
    {u"RESOURCE_USER_BANNED", &AppLocalizations::apiErrorResourceUserBanned},
    {u"VALIDATION_INVALID_UID", &AppLocalizations::apiErrorValidationInvalidUid},
    {u"VALIDATION_INVALID_FILENAME", &AppLocalizations::apiErrorValidationInvalidFilename},
    {u"VALIDATION_EXTENSION_NOT_ALLOWED", &AppLocalizations::apiErrorValidationExtensionNotAllowed},
    {u"VALIDATION_INVALID_FILE_HASH", &AppLocalizations::apiErrorValidationInvalidFileHash},
    {u"VALIDATION_INVALID_CHUNK_PARAMETERS", &AppLocalizations::apiErrorValidationInvalidChunkParameters},
    {u"VALIDATION_INVALID_BASE64", &AppLocalizations::apiErrorValidationInvalidBase64},
    {u"VALIDATION_INVALID_TARGET", &AppLocalizations::apiErrorValidationInvalidTarget},
    {u"VALIDATION_INVALID_QUOTE", &AppLocalizations::apiErrorValidationInvalidQuote},
    {u"VALIDATION_INVALID_CALL_ID", &AppLocalizations::apiErrorValidationInvalidCallId},
    {u"VALIDATION_MESSAGE_TOO_LONG", &AppLocalizations::apiErrorValidationMessageTooLong},
    {u"VALIDATION_REQUEST_MESSAGE_TOO_LONG", &AppLocalizations::apiErrorValidationRequestMessageTooLong},
    {u"VALIDATION_MISSING_PARAMETER", &AppLocalizations::apiErrorValidationMissingParameter},
    {u"FILE_NOT_OWNED", &AppLocalizations::apiErrorFileNotOwned},
    {u"FILE_UNAVAILABLE", &AppLocalizations::apiErrorFileUnavailable},
    {u"FILE_TOO_LARGE", &AppLocalizations::apiErrorFileTooLarge},
    {u"FILE_CHUNK_TOO_LARGE", &AppLocalizations::apiErrorFileChunkTooLarge},
    {u"FILE_STORAGE_QUOTA_EXCEEDED", &AppLocalizations::apiErrorFileStorageQuotaExceeded},
    {u"FILE_TOO_MANY_UPLOADS", &AppLocalizations::apiErrorFileTooManyUploads},
    {u"FILE_DECODE_FAILED", &AppLocalizations::apiErrorFileDecodeFailed},
    {u"FILE_MISSING_FILE_ID", &AppLocalizations::apiErrorFileMissingFileId},
    {u"FILE_INVALID_FILE_ID", &AppLocalizations::apiErrorFileInvalidFileId},
    {u"FILE_CHUNK_TOTAL_MISMATCH", &AppLocalizations::apiErrorFileChunkTotalMismatch},
    {u"FILE_MISSING_CHUNK", &AppLocalizations::apiErrorFileMissingChunk},
    {u"FILE_WRITE_FAILED", &AppLocalizations::apiErrorFileWriteFailed},
    {u"FILE_DIRECTORY_CREATION_FAILED", &AppLocalizations::apiErrorFileDirectoryCreationFailed},
    {u"FILE_CHUNK_INFO_FAILED", &AppLocalizations::apiErrorFileChunkInfoFailed},
    {u"FILE_CHUNK_READ_FAILED", &AppLocalizations::apiErrorFileChunkReadFailed},
    {u"FILE_HASH_VERIFICATION_FAILED", &AppLocalizations::apiErrorFileHashVerificationFailed},
    {u"FILE_FINALIZATION_FAILED", &AppLocalizations::apiErrorFileFinalizationFailed},
    {u"FILE_REFERENCE_FAILED", &AppLocalizations::apiErrorFileReferenceFailed},
    {u"FILE_UPLOAD_FAILED", &AppLocalizations::apiErrorFileUploadFailed},
    {u"STICKER_UNSUPPORTED_TYPE", &AppLocalizations::apiErrorStickerUnsupportedType},
    {u"STICKER_TOO_LARGE", &AppLocalizations::apiErrorStickerTooLarge},
    {u"STICKER_QUOTA_EXCEEDED", &AppLocalizations::apiErrorStickerQuotaExceeded},
    {u"MESSAGE_CLIENT_MID_CONFLICT", &AppLocalizations::apiErrorMessageClientMidConflict},
    {u"MESSAGE_ALREADY_RECALLED", &AppLocalizations::apiErrorMessageAlreadyRecalled},
    {u"RATE_LIMITED", &AppLocalizations::apiErrorRateLimited},
    {u"CONFLICT", &AppLocalizations::apiErrorConflict},
    {u"SERVER_ERROR", &AppLocalizations::apiErrorServerError},
    {u"rate_limited", &AppLocalizations::apiErrorRateLimited},
    {u"search_keyword_too_short", &AppLocalizations::apiErrorValidationSearchKeywordTooShort},
};

} // namespace

// Searches by error.error, the code as text, and not by error.code, the ApiErrorCode that
// apiErrorFrom() sets. "FILE_TOO_LARGE" gives the result of apiErrorFileTooLarge(), while
// "File_Too_Large" matches no row and gives error.message.
QString localizeApiError(const QObject* context, const ApiError& error)
{
    const AppLocalizations* catalogue = AppLocalizations::of(context);
    // Must come before the loop, because each getter is called through this pointer.
    if (!catalogue) return error.message;
    // A plain scan from the top is enough for a short table that is read only when an error is
    // shown. The codes are distinct, so the order of the rows does not affect the result; if a
    // code were entered twice, the upper row would win.
    for (const auto& entry : kErrorTexts) {
        // The parentheses around catalogue->*entry.text are required: a call binds tighter than
        // ->*, so without them the expression would not compile.
        if (entry.code == error.error) return (catalogue->*entry.text)();
    }
    // Also the way out for an empty code, since no row has one. The message is passed on as it
    // stands, in whatever language it was written, and may itself be empty, so a caller that must
    // show something has to check for that.
    return error.message;
}
