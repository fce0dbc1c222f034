// bwt16 INPUT OUTPUT: writes the transform of INPUT's 16-bit symbols.

#include "driver.h"

int main(int argc, char** argv)
{
    if (argc < 3)
        return bwt16::status_usage;
    return bwt16::forward_file(argv[1], argv[2]);
}
