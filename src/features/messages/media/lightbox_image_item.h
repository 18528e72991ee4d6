#pragma once

// The viewer's page record is shared with the rooms' image galleries.
#include "models/lightbox_image_item.h"
