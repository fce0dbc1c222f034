// bwt16 INPUT OUTPUT: writes the transform of INPUT's 16-bit symbols.

#include "symbolfile/fileio.h"
#include "bwt16/forward_file.h"

int main(int argc, char** argv)
{
    bwt16::detail::prepare_process();
    if (argc < 3)
        return bwt16::detail::status_usage;
    return bwt16::detail::forward_file(argv[1], argv[2]);
}
