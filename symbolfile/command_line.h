#pragma once
// The two requests either program answers instead of a run: --help and
// --version, each as the only argument.

namespace bwt16::detail {

// When the command line is exactly `program --help` or `program
// --version`, prints `usage` or "NAME VERSION" on standard output and
// returns true (the program then ends with status 0). Any other command
// line returns false and prints nothing.
bool answer_request(int argc, char** argv, const char* name, const char* usage);

}  // namespace bwt16::detail
