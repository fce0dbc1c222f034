// unbwt16 INPUT OUTPUT: writes back the plain symbols of a transformed file.

#include "symbolfile/command_line.h"
#include "symbolfile/fileio.h"
#include "unbwt16/inverse_file.h"

namespace {

// Prepares the process, lets answer_request settle requests that need no run, and otherwise hands
// the two paths to inverse_file, whose status becomes the exit status.
const char usage[] =
    "usage: unbwt16 INPUT OUTPUT\n"
    "       unbwt16 --help | --version\n"
    "Writes to OUTPUT the symbols of INPUT, a file that bwt16 wrote (the last\n"
    "column, then the 4-byte primary index), back in their first order. Each\n"
    "stage ends with a progress line; status 0 means OUTPUT is complete.\n"
    "Statuses, limits, streams and threads: man unbwt16.\n";

}  // namespace

int main(int argc, char** argv)
{
    bwt16::detail::prepare_process();
    if (bwt16::detail::answer_request(argc, argv, "unbwt16", usage))
        return bwt16::detail::status_ok;
    // argc counts the program name too, so 3 means both paths are present; further arguments are
    // ignored.
    if (argc < 3)
        return bwt16::detail::status_usage;
    return bwt16::detail::inverse_file(argv[1], argv[2]);
}
