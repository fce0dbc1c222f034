// unbwt16 INPUT OUTPUT: writes back the plain symbols of a transformed file.

#include "symbolfile/fileio.h"
#include "unbwt16/inverse_file.h"

int main(int argc, char** argv)
{
    bwt16::detail::prepare_process();
    if (argc < 3)
        return bwt16::detail::status_usage;
    return bwt16::detail::inverse_file(argv[1], argv[2]);
}
