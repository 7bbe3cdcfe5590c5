#pragma once
// The MANIFEST of a folder of sample files written by other programs.
#include <string>
#include <vector>

// The lines of a folder's MANIFEST (a sample file, its reference and how it was
// made, one a line; "#" starts a comment), each split at blanks, with the
// fields after the first fields - 1 joined into the last one (the command that
// wrote the file). A missing MANIFEST or a line with fewer fields fails the test.
std::vector<std::vector<std::string>> ReadManifest(const std::string& folder, int fields);
