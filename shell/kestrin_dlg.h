// The main dialog: the window files are dropped on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dialog.h"
#include "taskbar_progress.h"

class CDropQueue;
class CFileDropTarget;

class CkestrinDlg : public CDialog {
  public:
    // `commandLineNames` are converted as a drop of them once the window is open.
    explicit CkestrinDlg(std::vector<std::string> commandLineNames = {});
    // Finishes the file under way and converts no more.
    ~CkestrinDlg() override;

  protected:
    BOOL OnInitDialog() override;
    MessageMap GetMessageMap() const override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

  private:
    // Posted to the window by itself once it is open, by the drop queue when it moved on, and by
    // itself once the system has laid it out for a new scale.
    static constexpr UINT WM_APP_COMMAND_LINE_NAMES = WM_APP + 1;
    static constexpr UINT WM_APP_DROP_PROGRESS = WM_APP + 2;
    static constexpr UINT WM_APP_LAYOUT_CHANGED = WM_APP + 3;

    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBnClickedBrowse();
    void OnDropFiles(HDROP hDropInfo);
    void OnFileOpen();
    void OnCommandLineNames();
    void OnDropProgress();
    BOOL OnSetCursor(HWND window, UINT hitTest, UINT mouseMessage);
    void OnOK();
    void OnCancel();
    void StopAndEnd(int result);
    void OnDestroy();
    void OnDpiChanged(UINT dpi);
    void OnLayoutChanged();

    // The names join the drops waiting to be converted, after every earlier one.
    void ConvertAsDrop(std::vector<std::string> names);
    void ShowCursorForState();
    // The icons and the camera drawn for the display's scale, the camera where the template puts
    // it.
    void ShowArtForScale();
    // The window grown by `overflow`, what the picture needs past its place, the note moved down.
    void MakeRoomForPicture(HWND picture, SIZE overflow);
    // The drop prompt on one line, wider to the right than its place if its text needs it.
    void FitPrompt();

    HICON m_hIcon;
    int m_dpi = 96;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
    HBITMAP m_camera = nullptr;
    std::vector<std::string> m_commandLineNames;
    CTaskbarProgress m_taskbarProgress;
    bool m_converting = false;
    CFileDropTarget* m_dropTarget = nullptr;
    std::unique_ptr<CDropQueue> m_drops;  // last: its thread ends before the rest goes
};
