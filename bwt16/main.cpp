// bwt16 INPUT OUTPUT: writes the transform of INPUT's 16-bit symbols.

#include "symbolfile/command_line.h"
#include "symbolfile/fileio.h"
#include "bwt16/forward_file.h"

namespace {

const char usage[] =
    "usage: bwt16 INPUT OUTPUT\n"
    "       bwt16 --help | --version\n"
    "Writes to OUTPUT the transform of INPUT, read as little-endian 16-bit\n"
    "symbols: the last column of its sorted rotations, then the 4-byte primary\n"
    "index. Each stage ends with a progress line; status 0 means OUTPUT is\n"
    "complete. Statuses, limits, streams and memory: man bwt16.\n";

}  // namespace

int main(int argc, char** argv)
{
    bwt16::detail::prepare_process();
    // Comes before the argument count is checked: `bwt16 --help` has argc 2, which the test below
    // would turn into a usage error.
    if (bwt16::detail::answer_request(argc, argv, "bwt16", usage))
        return bwt16::detail::status_ok;
    // From here on argc is at least 3, so argv[1] and argv[2] both exist.
    if (argc < 3)
        return bwt16::detail::status_usage;
    // The result is the process's exit status, which the usage text defines.
    return bwt16::detail::forward_file(argv[1], argv[2]);
}
