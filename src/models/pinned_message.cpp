/*
 * Builds a pin record strictly from JSON: a missing key or a value that is not a number throws, so
 * no partly filled record is returned.
 */
#include "models/pinned_message.h"

#include "models/record_readers.h"

using namespace record_json;

namespace {

const OvJson& requireNumber(const OvJson& object, const char* key)
{
    const OvJson* value = present(object, key);
    if (!value) throwMissing(key);
    if (!value->is_number()) throwTypeError(key, "a number");
    return *value;
}

} // namespace

PinnedMessage PinnedMessage::fromJson(const OvJson& object)
{
    PinnedMessage pin;
    pin.pinId = integerPart(requireNumber(object, "pin_id"), "pin_id");
    pin.messageId = integerPart(requireNumber(object, "message_id"), "message_id");
    pin.pinnedByUid = integerPart(requireNumber(object, "pinned_by_uid"), "pinned_by_uid");
    // Checked for presence and kind only; the value is dropped because the record has no field for
    // it.
    requireNumber(object, "group_id");
    pin.createdAt = requireNumber(object, "created_at").get<double>();
    return pin;
}
