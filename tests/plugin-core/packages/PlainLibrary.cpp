// A shared library that is no package at all.
extern "C" int plain_library_answer() { return 42; }
