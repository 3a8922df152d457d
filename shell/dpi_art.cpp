// The art of each scale, chosen from the resources.
#include "dpi_art.h"

#include <cstdlib>

#include "resource.h"

namespace {

constexpr int kBaseDpi = 96;
constexpr int kCameraHeightAt100 = 143;

struct CameraArt {
    UINT id;
    int percent;
};
constexpr CameraArt kCameraArt[] = {
    {IDB_CAMERA, 100},
    {IDB_CAMERA_125, 125},
    {IDB_CAMERA_150, 150},
    {IDB_CAMERA_200, 200},
};

}  // namespace

int StartingDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : kBaseDpi;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kBaseDpi;
}

HICON LoadProgramIcon(int size96, int dpi) {
    const int size = MulDiv(size96, dpi, kBaseDpi);
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP),
                                         IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

HBITMAP LoadCameraFor(int height) {
    // The layout's scale, from the height of the place the template gives the picture: dialog
    // units follow the font's height, which grows with the scale, while its width depends on
    // the font's average letter (7 pixels for Tahoma where 6 was planned at 100 %).
    const int percent = MulDiv(height, 100, kCameraHeightAt100);
    const CameraArt* best = &kCameraArt[0];
    for (const CameraArt& art : kCameraArt) {
        if (std::abs(art.percent - percent) < std::abs(best->percent - percent)) best = &art;
    }
    return static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(best->id),
                                           IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}
