// What a screen reader says for a picture control.
#pragma once

#include <windows.h>

// A picture control from a template holds its resource number as its text, which screen readers
// would read out as such. `name` replaces it ("" for a picture that is only decoration); the
// picture the control shows stays.
void SetScreenReaderName(HWND pictureControl, const wchar_t* name);
