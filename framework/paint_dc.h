// A paint context: the window's painting begins with it and ends when it goes out of scope.
#pragma once

#include <windows.h>

class CPaintDC {
  public:
    explicit CPaintDC(HWND hwnd);
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;
    ~CPaintDC();

    HDC GetSafeHdc() const { return m_hDC; }

  private:
    HWND m_hWnd;
    PAINTSTRUCT m_paint{};
    HDC m_hDC;
};
