// The names of files dropped on the window, as the drop lists them.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <vector>

// Every name of the drop in its order, whole whatever its length; a name that cannot be fetched
// or spelt in UTF-8 is left out. The drop itself stays the caller's.
std::vector<std::string> DroppedNames(HDROP drop);
