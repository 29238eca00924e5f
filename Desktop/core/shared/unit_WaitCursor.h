#pragma once
// The wait cursor over the whole program while long work runs on the main
// thread; restored when the scope ends, also by an exception. Nothing
// happens without a GUI application (the MCP server, tests without one).
class TWaitCursor {
 public:
  TWaitCursor();
  ~TWaitCursor();
  TWaitCursor(const TWaitCursor &) = delete;
  TWaitCursor &operator=(const TWaitCursor &) = delete;

 private:
  bool FSet = false;
};
