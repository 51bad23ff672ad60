// Linked against VekVerify's import library and never run: check_dll_exports.sh reads the import
// table of the x86 build to see that a caller of the header binds to the plain export names.
#include <verify/VekVerify.h>

int main(int argc, char**)
{
    if (argc > 1000) {
        FreeAppstruct(FillAppStruct(nullptr, 0));
        ProcessAppstruct(nullptr, 0, nullptr, nullptr);
        FreeApplicationDetails(GetApplicationDetails(nullptr, 0));
        GetServerDetails(nullptr, 0, nullptr, nullptr);
    }
    return 0;
}
