// Under the leak checker: what SDL and D-Bus keep until the process ends, for
// the tests of this executable that start SDL in-process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libSDL2-2.0.so\nleak:libdbus-1.so\n";
}
