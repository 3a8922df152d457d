// The art of each scale, chosen from the resources.
#include "dpi_art.h"

#include "resource.h"

namespace {

constexpr int kBaseDpi = 96;

struct CameraArt {
    UINT id;
    int height;  // in pixels; 143 at 100 %
};
constexpr CameraArt kCameraArt[] = {
    {IDB_CAMERA, 143},
    {IDB_CAMERA_125, 179},
    {IDB_CAMERA_150, 214},
    {IDB_CAMERA_200, 286},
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
    // The largest that fits the height of its place, give or take 3 % of the margin around it.
    // Dialog units follow the font's height, which grows in steps of whole pixels, so a layout
    // at 200 % can be as small as 185 %: the picture for 150 % is then the one that fits.
    const CameraArt* best = &kCameraArt[0];
    for (const CameraArt& art : kCameraArt) {
        if (art.height * 100 <= height * 103) best = &art;
    }
    return static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(best->id),
                                           IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}
