#pragma once
// Icons of the session test program: window 0, 2, ... show the first, window 1, 3, ... the second.
#define IDI_SESSIONAPP 1
#define IDI_SESSIONAPP2 2
