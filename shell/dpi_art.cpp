// The art of each scale, chosen from the resources.
#include "dpi_art.h"

#include "resource.h"

namespace {

// Sizes are given for 96 dots per inch and scaled from there: the icon is loaded at the computed
// size, while the camera is picked from ready-drawn bitmaps and loaded unstretched.
constexpr int kBaseDpi = 96;

// Each drawn for a scale: 100, 125, 150 and 200 %.
struct CameraArt {
    UINT id;
    int dpi;
};
// Keep these in ascending dpi: LoadCameraFor takes the last entry that fits.
constexpr CameraArt kCameraArt[] = {
    {IDB_CAMERA, 96},
    {IDB_CAMERA_125, 120},
    {IDB_CAMERA_150, 144},
    {IDB_CAMERA_200, 192},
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

HBITMAP LoadCameraFor(int dpi) {
    // Below 96 nothing fits and the smallest art stays; 143 gets the 120 art, 144 its own.
    const CameraArt* best = &kCameraArt[0];
    for (const CameraArt& art : kCameraArt) {
        if (art.dpi <= dpi) best = &art;
    }
    return static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(best->id),
                                           IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}
