// The start-up floor of P2: a program that does nothing but print one line, linked (by run.sh)
// with exactly the shared libraries tarnwick needs, so that loading and relocating them is in
// its clock as in tarnwick's.
#include <cstdio>

int main() {
  std::puts("hello");
  return 0;
}
