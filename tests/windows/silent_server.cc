// A server that takes its input and never answers, and does not end when its input does: the
// one mcp-call must time out and end, with nothing left running.
#include <windows.h>

int main() {
  char chunk[4096];
  DWORD got = 0;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(input, chunk, sizeof chunk, &got, nullptr) && got > 0) {
  }
  Sleep(INFINITE);
}
