// Placeholder until the application lands: prints the start-up lines only.
#include <cstdio>
int main(int argc, char** argv) {
  (void)argv;
  if (argc == 2) std::printf("Using topic name '%s'\n", argv[1]);
  else std::printf("The first argument can be the topic name!\nNow using 'chatter'\n");
  return 0;
}
