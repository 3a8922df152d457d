// The paint context's BeginPaint and EndPaint.
#include "paint_dc.h"

CPaintDC::CPaintDC(HWND hwnd) : m_hWnd(hwnd), m_hDC(BeginPaint(hwnd, &m_paint)) {}

CPaintDC::~CPaintDC() {
    EndPaint(m_hWnd, &m_paint);
}
