// unbwt16 INPUT OUTPUT: writes back the plain symbols of a transformed file.

#include "fileio.h"
#include "inverse_file.h"

int main(int argc, char** argv)
{
    bwt16::prepare_process();
    if (argc < 3)
        return bwt16::status_usage;
    return bwt16::inverse_file(argv[1], argv[2]);
}
