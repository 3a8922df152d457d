// The window's own text set past the control, which would take any text as a resource name.
#include "screen_reader_name.h"

void SetScreenReaderName(HWND pictureControl, const wchar_t* name) {
    DefWindowProcW(pictureControl, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name));
}
