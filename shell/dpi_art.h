// The camera picture and the icon in the size that the display's scale asks for.
#pragma once

#include <windows.h>

// The display's dots per inch for a window opened now: the system's, until the window is told
// otherwise (WM_DPICHANGED).
int StartingDpi();

// The program icon drawn nearest to `size96` pixels scaled to `dpi` (32 for a large icon, 16 for
// a small one). The caller destroys it.
HICON LoadProgramIcon(int size96, int dpi);

// The camera drawn for a display of `dpi` dots per inch: the largest art whose scale is not above
// it (143 pixels high at 96). The caller deletes it.
HBITMAP LoadCameraFor(int dpi);
