#pragma once
// Standard output with its bytes as written. The Windows C runtime opens it in text
// mode, where each "\n" goes out as "\r\n": a tool that prints a text's byte count
// before the text would then disagree with itself.

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#endif

namespace graph::test {

// Gives whether standard output now passes its bytes unchanged (always, but on Windows).
inline bool binary_stdout() {
#ifdef _WIN32
  return _setmode(_fileno(stdout), _O_BINARY) != -1;
#else
  return true;
#endif
}

}  // namespace graph::test
