// Numbers of the extractor's resources and controls (Vimbrel.rc).
#pragma once

// Numbers by which the dialog code loads its resources and finds its controls.
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_VIMBREL_DIALOG 102
#define IDI_APPLICATION_ICON 128
#define IDB_BROWSE 129
#define IDC_DESTINATION 1000
#define IDC_DESTINATION_LABEL 1001
#define IDC_BROWSE 1002
#define IDC_EXTRACT 1003
#define IDC_PROGRESS 1004
#define IDC_STATUS 1005
// Low four bits stay zero: DialogProc masks WM_SYSCOMMAND's with 0xFFF0 before comparing, so
// 0x0013 matches too.
#define IDM_ABOUTBOX 0x0010
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
