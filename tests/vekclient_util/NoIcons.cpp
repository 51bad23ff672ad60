// A DLL with code and no resources: the icon loader must find nothing in it.
extern "C" __declspec(dllexport) int VekNoIcons() { return 7; }
