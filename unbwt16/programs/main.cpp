// unbwt16 INPUT OUTPUT: writes back the plain symbols of a transformed file.

#include "driver.h"

int main(int argc, char** argv)
{
    if (argc < 3)
        return bwt16::status_usage;
    return bwt16::inverse_file(argv[1], argv[2]);
}
