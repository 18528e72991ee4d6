#pragma once

#include "api/ov_account_records.h"

// Where a token sign-in reads the device it speaks for. The device identity
// lives above this folder; the session registers it
// (OvApiClient::setDeviceFieldsSource). Without one a token sign-in fails.
class OvDeviceFieldsSource
{
public:
    virtual ~OvDeviceFieldsSource() = default;

    virtual OvDeviceFields deviceFields() = 0;
};
