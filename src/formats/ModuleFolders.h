#pragma once
// Where the program's run-time modules and helper programs lie.
#include <string>
#include <vector>

// The folders to look in, in order: the program's own folder (a build), then
// its module folder (installed). Empty when the program's folder is not known.
const std::vector<std::string>& ModuleFolders();
