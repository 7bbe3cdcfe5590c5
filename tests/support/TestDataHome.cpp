// Built into every test program: a file a test writes over goes to a trash
// of the build's own (the trash lives under XDG_DATA_HOME), never to the
// trash of the user who runs the tests. A test that needs a trash of its own
// still sets XDG_DATA_HOME itself.
#include <cstdlib>

namespace {

const bool kDataHomeSet = [] {
#ifdef _WIN32
  return _putenv_s("XDG_DATA_HOME", CT_TEST_DATA_HOME) == 0;
#else
  return setenv("XDG_DATA_HOME", CT_TEST_DATA_HOME, 1) == 0;
#endif
}();

}  // namespace
