// The application object: runs the main dialog as the program's whole life.
#pragma once

#include "app.h"

class CkestrinApp : public CWinAppEx {
  public:
    BOOL InitInstance() override;
};

extern CkestrinApp theApp;
