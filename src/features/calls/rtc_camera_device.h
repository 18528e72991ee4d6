#pragma once

#include <QString>

// One camera the system reports, for the camera picker.
struct RtcCameraDevice {
    QString deviceId; // never empty
    QString label;    // as the system reports it; may be empty

    friend bool operator==(const RtcCameraDevice&, const RtcCameraDevice&) = default;
};
