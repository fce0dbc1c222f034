/*
 * Compares the sole argument with two fixed strings and prints the matching reply.
 */
#include "symbolfile/command_line.h"

#include <cstdio>
#include <cstring>

#include "bwt16/version.h"

namespace bwt16::detail {

bool answer_request(int argc, char** argv, const char* name, const char* usage)
{
    // argc counts the program name too, so `prog --help x` (3) returns false unprinted.
    if (argc != 2)
        return false;
    if (std::strcmp(argv[1], "--help") == 0)
        std::fputs(usage, stdout);
    else if (std::strcmp(argv[1], "--version") == 0)
        std::printf("%s %s\n", name, BWT16_VERSION_STRING);
    else
        return false;
    std::fflush(stdout);
    return true;
}

}  // namespace bwt16::detail
