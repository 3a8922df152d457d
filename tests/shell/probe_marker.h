// The wParam of the WM_NULL with which the driver starts a probe of the hook DLL.
#pragma once

#include <windows.h>

constexpr WPARAM kProbeMarker = 0x4B455354;
