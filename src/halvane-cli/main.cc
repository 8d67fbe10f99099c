#include <cstdio>

int main() {
  std::printf("halvane-cli %s\n", HALVANE_VERSION);
  return 0;
}
