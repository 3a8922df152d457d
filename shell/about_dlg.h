// The About box, opened from the main window's system menu.
#pragma once

#include "dialog.h"

class CAboutDlg : public CDialog {
  public:
    CAboutDlg();
    ~CAboutDlg() override;

  protected:
    BOOL OnInitDialog() override;

  private:
    HICON m_icon = nullptr;  // drawn for the display's scale
};
