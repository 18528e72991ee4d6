#pragma once

// Where the lookup of an inline sticker code stands: loading until the lookup
// answered, missing when the server does not know the code (or could not be
// asked), ready with a sticker.
enum class StickerState { loading, missing, ready };
