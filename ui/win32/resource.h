// Identifiers shared by trallix.rc and the window's code.
#pragma once

#define IDD_PROGRESS 100
#define IDC_PROGRESS_TEXT 101
#define IDC_PROGRESS_BAR 102
