/* Stands in for a program built for another processor, under the name the
   tests start it by: runs PROGRAM_PATH under the emulator (EMULATOR_COMMAND,
   qemu-user's command and its options), which this machine cannot do of
   itself without binfmt_misc. The name as typed (argv[0]) reaches the
   program through qemu's -0; LD_PRELOAD, which names libraries built for
   the program's processor, reaches it through -E and is taken out of
   qemu's own environment, where this machine's loader would try to load
   them into qemu. Linked statically, so that no loader sees LD_PRELOAD
   before it is moved. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv)
{
    static const char* const emulator[] = {EMULATOR_COMMAND};
    const size_t emulator_words = sizeof emulator / sizeof emulator[0];
    size_t environment_size = 0;
    while (environ[environment_size] != NULL)
        ++environment_size;
    /* The emulator, -0 NAME, -E and each LD_PRELOAD entry, the program, its
       arguments. */
    char** words = calloc(emulator_words + 4 + 2 * environment_size + (size_t)argc, sizeof *words);
    char** environment = calloc(environment_size + 1, sizeof *environment);
    if (words == NULL || environment == NULL) {
        perror("emulated program");
        return 127;
    }
    size_t n = 0;
    for (size_t i = 0; i < emulator_words; ++i)
        words[n++] = (char*)emulator[i];
    /* Without a name (argc 0) qemu gives the program its path instead. */
    if (argc > 0) {
        words[n++] = "-0";
        words[n++] = argv[0];
    }
    size_t kept = 0;
    for (char** entry = environ; *entry != NULL; ++entry) {
        if (strncmp(*entry, "LD_PRELOAD=", 11) == 0) {
            words[n++] = "-E";
            words[n++] = *entry;
        } else {
            environment[kept++] = *entry;
        }
    }
    words[n++] = PROGRAM_PATH;
    for (int i = 1; i < argc; ++i)
        words[n++] = argv[i];
    execve(words[0], words, environment);
    fprintf(stderr, "emulated program: cannot run %s: %s\n", words[0], strerror(errno));
    return 127;
}
