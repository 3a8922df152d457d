// The main dialog: the window files are dropped on.
#pragma once

#include "dialog.h"

class CkestrinDlg : public CDialog {
  public:
    CkestrinDlg();

  protected:
    BOOL OnInitDialog() override;
    MessageMap GetMessageMap() const override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

  private:
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBnClickedBrowse();
    void OnDropFiles(HDROP hDropInfo);

    HICON m_hIcon;
};
