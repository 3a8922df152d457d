// The file dialog, in the newer style that Windows Vista introduced.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class CDialog;

class CFileDialog {
  public:
    // Texts in UTF-8. filter: "description|pattern||", as many pairs as wanted. flags: OFN_ values.
    CFileDialog(BOOL bOpenFileDialog,
                const char* defaultExtension = nullptr,
                const char* fileName = nullptr,
                DWORD flags = 0,
                const char* filter = nullptr,
                CDialog* pParentWnd = nullptr);

    // IDOK once a file is chosen, IDCANCEL otherwise (also when the dialog cannot be shown).
    INT_PTR DoModal();

    // The chosen file's full path in UTF-8 (the first, when several were chosen).
    const std::string& GetPathName() const { return m_pathName; }
    // Every chosen file's full path, in the dialog's order (OFN_ALLOWMULTISELECT).
    const std::vector<std::string>& GetPathNames() const { return m_pathNames; }

  private:
    bool m_open;
    std::string m_defaultExtension;
    std::string m_fileName;
    DWORD m_flags;
    std::string m_filter;
    CDialog* m_pParentWnd;
    std::string m_pathName;
    std::vector<std::string> m_pathNames;
};
