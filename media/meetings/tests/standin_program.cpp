// A program that only waits: copied under a meeting program's name, it stands in for that program in the
// process list. Ends after the seconds given (30 by default).
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
  Sleep(static_cast<DWORD>((argc > 1 ? std::atoi(argv[1]) : 30) * 1000));
  return 0;
}
