// Numbers of the splitter's resources and controls (Carvex.rc), shared by
// the dialog's code and its test probe.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_CARVEX_DIALOG 102
#define IDI_APPLICATION_ICON 128
#define IDB_OPEN_FOLDER 132

#define IDC_SOURCE_LABEL 1000
#define IDC_SOURCE 1001
#define IDC_DESTINATION_LABEL 1002
#define IDC_DESTINATION 1003
#define IDC_OPEN 1004
#define IDC_SAVE 1005
#define IDC_OPERATION_GROUP 1007
#define IDC_RADIO_SPLIT 1008
#define IDC_RADIO_SPLICE 1009
#define IDC_OPTIONS_GROUP 1010
#define IDC_SIZE_LABEL 1011
#define IDC_RUN 1021
#define IDC_DETAILS 1022
#define IDC_UNIT_LIST 1026
#define IDC_SIZE_LIST 1027
#define IDC_PROGRESS 1030
#define IDC_STATUS 1031
#define IDC_SELF_EXTRACTING 1032

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
