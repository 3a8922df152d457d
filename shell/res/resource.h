// Identifiers of Kestrin's resources, shared by the resource script and the code.
#pragma once

#define IDD_ABOUT 100
#define IDS_ABOUT_MENU 101
#define IDD_MAIN 102
#define IDI_APP 128
#define IDB_CAMERA 129
// The camera drawn for displays of 125, 150 and 200 %.
#define IDB_CAMERA_125 130
#define IDB_CAMERA_150 131
#define IDB_CAMERA_200 132
#define IDC_BROWSE 1000
#define IDC_PICTURE 1001
#define IDM_ABOUT 0x0010
