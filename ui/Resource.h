#pragma once
// Ids shared by the code and the templates and tables under resources/.

// Templates, strings and the icon.
constexpr int IDD_ABOUT = 100;
constexpr int IDS_ABOUT = 101;
constexpr int IDD_MAIN = 102;
constexpr int IDR_MAINICON = 128;

// Controls of the main dialog.
constexpr int IDC_MZ_START = 1000;
constexpr int IDC_MZ_END = 1001;
constexpr int IDC_MZ_COUNT = 1002;
constexpr int IDC_SCAN_START = 1003;
constexpr int IDC_SCAN_END = 1004;
constexpr int IDC_SCAN_COUNT = 1005;
constexpr int IDC_TIME_START = 1006;
constexpr int IDC_TIME_END = 1007;
constexpr int IDC_TIME_COUNT = 1008;
constexpr int IDC_AXIS_SCAN = 1009;
constexpr int IDC_STATUS = 1010;
constexpr int IDC_PROCESS = 1011;
constexpr int IDC_DIMENSION = 1012;
constexpr int IDC_AXIS_TIME = 1013;
constexpr int IDC_INTEGRATE = 1015;
constexpr int IDC_STATIC = -1; // controls that nothing addresses

// The About box's OK button.
constexpr int IDOK = 1;

// Window-menu commands. The low four bits of a command are the window system's own, so
// every command from 16 to 31 is the About command.
constexpr unsigned IDM_ABOUT = 0x0010;
constexpr unsigned SC_MINIMIZE = 0xF020;
constexpr unsigned SC_CLOSE = 0xF060;

// The program's title, which captions its own message boxes.
constexpr char APP_TITLE[] = "Orvanto";
